// The presets container: the container of the main window that holds one button per preset.
// For now it is the container base with its kind; its header controls come with their own
// work. Main queue only.
#pragma once

#include "buttons/BlankButton.h"
#include "platform/foundation/Localized.h"
#include "window/CustomContainer.h"
#include "window/CustomTableView.h"

class PresetContainer : public CustomContainer {
public:
    // The container with the accessibility labels of the container, its action button and its
    // table.
    explicit PresetContainer(const appkit::Rect& frame) : CustomContainer(frame) {
        setAccessibleName(QString::fromStdString(fnd::localized("Presets Container", "Accescibility Label")));
        actionButton->setAccessibilityLabel(fnd::localized("Add Presets", "Accescibility Label"));
        tableView->setAccessibleName(QString::fromStdString(fnd::localized("Presets", "Accescibility Label")));
    }
};

// The effects container: the container of the main window that shows the current preset's
// chain. For now it is the container base with its kind; its header controls come with their
// own work. Main queue only.
#pragma once

#include "buttons/BlankButton.h"
#include "platform/foundation/Localized.h"
#include "window/CustomContainer.h"
#include "window/CustomTableView.h"

class EffectViewContainer : public CustomContainer {
public:
    // The container with the accessibility labels of the container, its action button and its
    // table.
    explicit EffectViewContainer(const appkit::Rect& frame) : CustomContainer(frame) {
        setAccessibleName(QString::fromStdString(
            fnd::localized("Effects Container", "Effects Container: Accessibility label")));
        actionButton->setAccessibilityLabel(fnd::localized("Add Plugin", "Add Plugin Button Menu: Accessibility label"));
        tableView->setAccessibleName(
            QString::fromStdString(fnd::localized("Effects Table", "Effects Table: Accessibility label")));
    }
};

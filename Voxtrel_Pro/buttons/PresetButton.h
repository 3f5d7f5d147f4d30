// PresetButton: one row of the presets container. It shows a preset's name, switches to the
// preset on a click, opens the preset context menu, renames the preset in place and shows the
// preset's shortcut. It is drawn enabled while the mouse is over it or while its preset is
// current. The preset list makes and refreshes these rows; the presets container also adds one
// for a preset still to be named. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/QtCustomButton.h"
#include "engine/IPCNotificationManager.h"

class PresetButton final : public QtCustomButton {
public:
    // init: registers the row for "Preset.Load.Response" (whose refresh of the preset rows is
    // the engine link's), draws no dotted border and may be dragged. Made with makeRow; the
    // platform's other initialiser does not exist for this class. Made in the holder of the
    // table's rows when given one.
    explicit PresetButton(appkit::ViewHolder* holder = nullptr);
    explicit PresetButton(const appkit::Rect& frame) = delete;

    std::weak_ptr<IPCNotification> presetChangeNotification;
    // The row of a preset still to be named, until its naming is finished or cancelled.
    bool isNewPresetButton = false;
    bool isNamingNewPreset() const override { return isNewPresetButton; }

    void setupButton() override;
    bool takesLoadingSpinner() const override { return true; }
    // The base click, then a switch to the row's preset (with notice, keeping the engine's copy).
    void primaryAction() override;
    // A new preset context menu for the row's preset, at least as wide as the row.
    void openMenu(appkit::Button* sender) override;
    void titleEditingBegan() override;
    void titleEditingEnded() override;
    // Renames the row's preset, or creates the preset of a row still to be named; answers the
    // warning to show when the name is refused.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    SpokenName spokenRowName() const override;
    void mouseEntered() override;
    void mouseExited() override;
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

protected:
    // Preset titles start one padding from the left edge.
    double titleLabelX() const override;
};

// Makes the preset list build its rows as PresetButtons. Start-up calls it once.
void installPresetButtonServices();

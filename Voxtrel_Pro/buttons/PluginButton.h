// PluginButton: the row of an effect plug-in stage. A click asks the engine to open the
// plug-in's window beside the main window, and the engine's answers highlight the row while that
// window is open. While the engine loads the plug-in the row shows the small spinner in place of
// its title; after a failed load the warning glyph takes the place of the bypass mini-button.
// The mini-button switches the stage's enabled flag, a rename sets the stage's display name, and
// the engine's bypass reports reach the shared handler. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/QtCustomButton.h"

class IPCNotification;

class PluginButton : public QtCustomButton {
public:
    // Registers the row for the window's opening and closing, the load's beginning and result,
    // and the stage's bypass, in that order. Draggable, no dotted border.
    PluginButton();
    explicit PluginButton(const appkit::Rect& frame) = delete;

    // The registrations; the registry holds them.
    std::weak_ptr<IPCNotification> pluginWindowOpenNotification;
    std::weak_ptr<IPCNotification> pluginWindowCloseNotification;
    std::weak_ptr<IPCNotification> pluginBeginLoadingNotification;
    std::weak_ptr<IPCNotification> pluginEndLoadingNotification;
    std::weak_ptr<IPCNotification> pluginBypassNotification;

    bool takesLoadingSpinner() const override { return true; }
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The base set-up, the renaming cancel button, and the mini-button and shortcut label shown.
    void setupButton() override;
    // The stage menu of the row's chain, then the base.
    void openMenu(appkit::Button* sender) override;
    // Dims the row until the engine answers, and asks it to open the plug-in's window.
    void primaryAction() override;
    // The stage bypass of the mini-button (exactly Option: its shortcut).
    void secondaryButtonAction(appkit::Button* sender) override;
    // Any text becomes the stage's display name; accepted.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    // The stage's display name, else the name the catalogue gives its plug-in (empty when no
    // installed plug-in matches); nothing for a row without its stage.
    void refreshTitle() override;

    // "Plugin.WindowOpen" for the stage, anchored at the row: its rectangle on the screen (y up
    // from the primary screen's lower left) moved to the window's left edge and 6 points down,
    // and whether exactly Command is held. Nothing is sent for a row in no window, or whose
    // rectangle is the zero rectangle. The answer brings the row's alpha back to 1.
    void openPluginPopOver();

    // The base layout, then the mini-button a glyph square.
    void setFrameSize(const appkit::Size& size) override;
    // The bypass state from the preset, the body colour and bypass glyphs, the mini-button in
    // the warning glyph's place only while that is hidden, then the base drawing.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

    // "Plugin.Load.Result": the spinner stops; the warning glyph shows unless the result is true.
    void loadResultReported(const MessageDataClass& message);
    // "Plugin.Window.Open.Response" and "Plugin.Window.Close.Response": the highlight, sent to
    // a controller bound to the row.
    void windowStateReported(bool open);
};

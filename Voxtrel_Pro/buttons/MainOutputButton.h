// MainOutputButton: the last row of the effects chain, standing for the current preset's
// hardware output as a whole (it shows no stage). Its title names the output device, a click
// opens the output-device menu with the channel choices and the routing view, its bypass
// mini-button mutes and unmutes the whole output, and a warning glyph takes the mini-button's
// place while the preset's output device is absent. It keeps its place at the end of the table.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/OutputButton.h"
#include "engine/IPCNotificationManager.h"

class MainOutputButton : public OutputButton {
public:
    // Registers the row for "outputDeviceChange".
    MainOutputButton();

    std::weak_ptr<IPCNotification> outputChangeNotification;

    // Always the output-device menu.
    void openMenu(appkit::Button* sender) override;
    // The mute: exactly Option assigns the mini-button's shortcut; otherwise the current
    // preset's output is muted or unmuted and the engine reset with it.
    void secondaryButtonAction(appkit::Button* sender) override;
    // The typed name becomes the preset's custom and shown output name; accepted. An empty name
    // gives the device's own name back.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The warning glyph, the device title and the mute state from the current preset, then the
    // output row's drawing.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

    // "outputDeviceChange" with the UID the engine plays to now: the warning glyph shows unless
    // it is the preset's device, until the drawing it asks for sets it again. A message without
    // a UID (param1 absent or no archived text) is ignored.
    void outputDeviceChanged(const MessageDataClass& message);
};

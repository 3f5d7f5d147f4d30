// AudioOutButton: the row of an audio-output stage inside a chain, which plays the chain to an
// output device of its own. A click opens that device's menu; other ways of opening the menu
// give the stage menu. Its bypass mini-button bypasses the stage. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/OutputButton.h"

class IPCNotification;

class AudioOutButton : public OutputButton {
public:
    // May be dragged within its table; registered for the stage's bypass reports.
    AudioOutButton();

    std::weak_ptr<IPCNotification> pluginBypassNotification;


    // On a click the output-device menu, else the stage menu.
    void openMenu(appkit::Button* sender) override;
    // The stage bypass of the mini-button (exactly Option: its shortcut).
    void secondaryButtonAction(appkit::Button* sender) override;
    // Stores the text as the stage's device name; accepted. Storing and sending the preset is
    // the title field's.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The stage's bypass state and device title; nothing at all without a stage.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
};

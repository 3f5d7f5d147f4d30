// UnreadableStageButton: the row of a stage that its preset file holds but that could not be
// read (an entry that is no dictionary, or one without its id). Such a stage stays in the file as
// it is and is never handed to the engine; its row says so: the name stored with it and the
// warning glyph, the reason as its tooltip, and a menu, by either click, that offers only Remove.
// It is not dragged, bypassed or renamed. Main thread only.
#pragma once

#include <string>

#include "buttons/QtCustomButton.h"

class UnreadableStageButton : public QtCustomButton {
public:
    UnreadableStageButton();

    // The base set-up, then the warning glyph and the reason in place of the bypass mini-button.
    void setupButton() override;
    // A menu with Remove alone, for the row's stage in its chain.
    void openMenu(appkit::Button* sender) override;
    void primaryAction() override;
    // The stored name, and that it cannot be read.
    void refreshTitle() override;
    // "Unreadable Stage:" and the title.
    SpokenName spokenRowName() const override;
};

// SubGraphOutputButton: the last row of a splitter branch's table, naming the branch's output
// device. Its ids are the splitter stage's. A click, or any other opening, gives the device menu;
// a warning glyph takes the mini-button's place while the device is absent, and the mini-button
// itself only takes a shortcut. It keeps its place at the end of its table. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "buttons/OutputButton.h"

class SubGraphOutputButton : public OutputButton {
public:
    SubGraphOutputButton();

    void openMenu(appkit::Button* sender) override;
    // Exactly Option: the mini-button's shortcut; otherwise nothing.
    void secondaryButtonAction(appkit::Button* sender) override;
    // Stores the text as the branch's output name when the splitter has a branch; accepted.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The branch's device title and warning glyph, then the output row's drawing.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
};

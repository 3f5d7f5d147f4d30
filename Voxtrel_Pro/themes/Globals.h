// The application-wide values the user interface shares, each made on first use and kept for
// the whole run. Main queue only (first use is safe from any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/AttributedString.h"
#include "platform/foundation/PropertyList.h"

class ColouredButtons;
namespace appkit {
class Popover;
}

// The active theme: colour entries by theme key, "Element Sizes" and "Element Options". Empty
// until the launch puts the chosen theme in its place. It is handed out to be changed, so every
// call moves currentThemeGeneration on; code that only reads uses currentThemeForReading.
fnd::Dictionary& currentTheme();
// The active theme, read only; leaves currentThemeGeneration alone.
const fnd::Dictionary& currentThemeForReading();
// Moves on with every call of currentTheme(). Values read from the theme and kept (ready
// colours, sizes) are stale once it differs from the count they were read at.
std::uint64_t currentThemeGeneration();

// The cached interface width; empty until first asked for. The main window empties it after a
// live resize has stored the new width.
std::optional<double>& interfaceWidthCache();

// The tinted glyphs of the main window, made with their 33 images on first use.
ColouredButtons& colouredButtons();

// The popovers on show; a new one closes the others through it, and closing a MyPopOver empties it.
std::vector<std::shared_ptr<appkit::Popover>>& openPopovers();
// Closes every popover of openPopovers; a popover that changes the list while it closes does
// not stop the others from closing.
void closeOpenPopovers();

// The paragraph styles of centred titles and of left-aligned texts, shared by every text made
// with them; only the main window sets their alignment (centre and left) when it is made.
const std::shared_ptr<appkit::ParagraphStyle>& centredParagraphStyle();
const std::shared_ptr<appkit::ParagraphStyle>& leftParagraphStyle();

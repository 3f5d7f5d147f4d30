// A bundle glyph drawn in the theme colour of one key. It keeps its last tinted copy and tints
// again only when that colour changed, so buttons can refresh it on every redraw. Main queue
// only.
#pragma once

#include <QColor>
#include <memory>
#include <string>

#include "platform/appkit/Image.h"

class myTintedImage {
public:
    myTintedImage() = default;  // no image, no key
    myTintedImage(std::shared_ptr<appkit::Image> image, std::string preferenceKey);

    // Brings lastImage up to date with the theme colour of PreferenceKey; a missing or
    // ill-formed entry becomes red in the theme first.
    void refreshTint();
    // refreshTint, then lastImage: what the buttons put on their mini-buttons when they draw.
    std::shared_ptr<appkit::Image> refreshedImage() {
        refreshTint();
        return lastImage;
    }

    std::shared_ptr<appkit::Image> imageToTint;  // none when the bundle lacks the image
    std::shared_ptr<appkit::Image> lastImage = std::make_shared<appkit::Image>();
    QColor lastColour;  // invalid: equals no theme colour, so the first refresh tints
    std::string PreferenceKey;
};

// result = a copy of source whose drawn pixels take the colour, each keeping its alpha;
// source is marked template, the copy is not. Nothing happens without a source.
void tintImage(const std::shared_ptr<appkit::Image>& source, std::shared_ptr<appkit::Image>& result,
               const QColor& colour);

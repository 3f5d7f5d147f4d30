/*
 * Tints a glyph by painting over a copy and caches that copy with its colour, so an unchanged
 * theme colour costs one lookup and a comparison.
 */
#include "themes/myTintedImage.h"

#include <QPainter>
#include <utility>

#include "themes/ThemeModel.h"

myTintedImage::myTintedImage(std::shared_ptr<appkit::Image> image, std::string preferenceKey)
    : imageToTint(std::move(image)), PreferenceKey(std::move(preferenceKey)) {}

void myTintedImage::refreshTint() {
    const QColor colour = colourForKey(PreferenceKey);
    if (colour == lastColour) return;
    std::shared_ptr<appkit::Image> result;
    tintImage(imageToTint, result, colour);
    // Without a source, result stays null and the former lastImage remains, yet the colour is
    // still recorded.
    if (result) lastImage = std::move(result);
    lastColour = colour;
}

void tintImage(const std::shared_ptr<appkit::Image>& source, std::shared_ptr<appkit::Image>& result,
               const QColor& colour) {
    if (!source) return;
    if (!source->isTemplate()) source->setTemplate(true);
    result = source->copy();
    if (!result->isEmpty()) {
        // Source-atop in premultiplied ARGB: only drawn pixels take the colour, each keeping
        // its alpha, half-transparent edges included.
        QPainter painter(&result->image());
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(QRectF(QPointF(0, 0), result->size()), colour);
    }
    // The colour is now in the pixels, which drawing as a template would ignore in favour of
    // alpha.
    result->setTemplate(false);
}

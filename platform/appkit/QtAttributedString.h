// Styled text on Qt: the colours, fonts and alignments of AttributedString as Qt's, and the
// measuring and drawing of such a text. A point of the application's geometry is one
// device-independent pixel, so font sizes in points become pixel sizes. Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <optional>

#include "platform/appkit/AttributedString.h"

class QPainter;

namespace appkit {

QColor qtColor(const Color& colour);
// The colour's components after conversion to RGB.
Color colorFromQt(const QColor& colour);

// The named family, or the system font without a name, at the font's size.
QFont qtFont(const Font& font);
Qt::Alignment qtAlignment(TextAlignment alignment);

// The size the text takes on its lines (one per line feed), each dimension rounded up to a
// whole point. Attributes the text lacks come from the fallback font and the natural
// alignment.
QSize fittedSize(const AttributedString& text, const QFont& fallbackFont);

// fittedSize for one widget's text, laid out again only when the text or the font changed since
// the last call: rows are measured on every layout pass, and text layout dominates each.
class FittedSizeMemo {
public:
    QSize operator()(const AttributedString& text, const QFont& fallbackFont) {
        if (!text_ || *text_ != text || font_ != fallbackFont) {
            size_ = fittedSize(text, fallbackFont);
            text_ = text;
            font_ = fallbackFont;
        }
        return size_;
    }

private:
    std::optional<AttributedString> text_;
    QFont font_;
    QSize size_;
};

// Draws the text from the top of the rectangle, each line aligned within its width by the
// paragraph style; the text's own font and colour win over the fallbacks.
void drawAttributedString(QPainter& painter, const AttributedString& text, const QRectF& rect,
                          const QFont& fallbackFont, const QColor& fallbackColour);

}  // namespace appkit

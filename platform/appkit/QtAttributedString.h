// Styled text on Qt: the colours, fonts and alignments of AttributedString as Qt's, and the
// measuring and drawing of such a text. A point of the application's geometry is one
// device-independent pixel, so font sizes in points become pixel sizes. Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>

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

// Draws the text from the top of the rectangle, each line aligned within its width by the
// paragraph style; the text's own font and colour win over the fallbacks.
void drawAttributedString(QPainter& painter, const AttributedString& text, const QRectF& rect,
                          const QFont& fallbackFont, const QColor& fallbackColour);

}  // namespace appkit

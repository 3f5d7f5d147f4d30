// Styled text on Qt: the colours, fonts and alignments of AttributedString as Qt's, and the
// measuring and drawing of such a text. A point of the application's geometry is one
// device-independent pixel, so font sizes in points become pixel sizes. Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QTextLayout>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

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
// the last call: rows are measured on every layout pass, and text layout dominates each. What it
// remembers is made at the first measure: most widgets of a long list are never measured, and
// hold a pointer, not the text, font and size.
class FittedSizeMemo {
public:
    QSize operator()(const AttributedString& text, const QFont& fallbackFont) {
        if (!last_) {
            last_ = std::make_unique<Last>(Last{text, fallbackFont, fittedSize(text, fallbackFont)});
        } else if (last_->text != text || last_->font != fallbackFont) {
            last_->size = fittedSize(text, fallbackFont);
            last_->text = text;
            last_->font = fallbackFont;
        }
        return last_->size;
    }

private:
    struct Last {
        AttributedString text;
        QFont font;
        QSize size;
    };
    std::unique_ptr<Last> last_;
};

// Texts laid out on their lines, kept by what the layout depends on: the text, its font (its own
// or the fallback), its alignment and first-line indent, and the width. The colour is not part
// of a layout. Widgets measure and draw the same few texts on every pass, and laying text out
// is the larger part of either; once the cache holds kCapacity layouts it is emptied whole.
// Main thread only.
class TextLayoutCache {
public:
    static constexpr std::size_t kCapacity = 512;
    struct Laid {
        QTextLayout layout;
        QSizeF size;  // the widest line's natural width by the height of all lines
    };
    // The text laid out in the width, from the cache or laid out now.
    const Laid& laidOut(const AttributedString& text, const QFont& fallbackFont, qreal width);
    std::size_t size() const { return laid_.size(); }
    // How many layouts were made rather than found.
    std::size_t misses() const { return misses_; }
    // The cache the measuring and drawing functions below share.
    static TextLayoutCache& shared();

private:
    struct Key {
        std::string string;
        std::optional<Font> font;  // the text's own
        QFont fallback;  // without an own font; for an own font without a name, the system font
        TextAlignment alignment;
        double indent;
        qreal width;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    std::unordered_map<Key, std::unique_ptr<Laid>, KeyHash> laid_;
    std::size_t misses_ = 0;
};

// Draws the text from the top of the rectangle, each line aligned within its width by the
// paragraph style; the text's own font and colour win over the fallbacks.
void drawAttributedString(QPainter& painter, const AttributedString& text, const QRectF& rect,
                          const QFont& fallbackFont, const QColor& fallbackColour);

}  // namespace appkit

#include "platform/appkit/QtAttributedString.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHashFunctions>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <functional>

namespace appkit {

namespace {

// Wide enough for any line that is measured rather than drawn in a given width.
constexpr qreal kUnboundedWidth = 1e6;

QFont fontOf(const AttributedString& text, const QFont& fallback) {
    return text.font ? qtFont(*text.font) : fallback;
}

TextAlignment alignmentOf(const AttributedString& text) {
    return text.paragraphStyle ? text.paragraphStyle->alignment : TextAlignment::natural;
}

double firstLineIndentOf(const AttributedString& text) {
    return text.paragraphStyle ? std::max(0.0, text.paragraphStyle->firstLineHeadIndent) : 0.0;
}

// Lays the text out on its lines, each as wide as the given width; returns the widest line's
// natural width and the height of all lines.
QSizeF layOut(QTextLayout& layout, const AttributedString& text, const QFont& fallback, qreal width) {
    QString string = QString::fromStdString(text.string);
    string.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(string);
    layout.setFont(fontOf(text, fallback));
    QTextOption option(qtAlignment(alignmentOf(text)));
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    // The layout is kept to be drawn again and again: it keeps its shaped glyphs, which the end
    // of a layout would otherwise let go and every drawing then shape anew.
    layout.setCacheEnabled(true);

    qreal widest = 0;
    qreal y = 0;
    qreal indent = firstLineIndentOf(text);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(0, width - indent));
        line.setPosition(QPointF(indent, y));
        y += line.height();
        widest = std::max(widest, indent + line.naturalTextWidth());
        indent = 0;
    }
    layout.endLayout();
    return {widest, y};
}

}  // namespace

QColor qtColor(const Color& colour) {
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue), static_cast<float>(colour.alpha));
}

Color colorFromQt(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QFont qtFont(const Font& font) {
    QFont result = font.name ? QFont(QString::fromStdString(*font.name)) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize))));
    result.setBold(font.bold);
    return result;
}

Qt::Alignment qtAlignment(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlignment::right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlignment::center: return Qt::AlignHCenter;
    case TextAlignment::justified: return Qt::AlignJustify;
    case TextAlignment::natural: break;
    }
    return Qt::AlignLeading;
}

std::size_t TextLayoutCache::KeyHash::operator()(const Key& key) const {
    std::size_t hash = std::hash<std::string>{}(key.string);
    const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    if (key.font) {
        mix(key.font->name ? std::hash<std::string>{}(*key.font->name) : 0);
        mix(std::hash<double>{}(key.font->pointSize));
        mix(key.font->bold ? 1 : 2);
    } else {
        mix(qHash(key.fallback));
    }
    mix(static_cast<std::size_t>(key.alignment));
    mix(std::hash<double>{}(key.indent));
    mix(std::hash<qreal>{}(key.width));
    return hash;
}

const TextLayoutCache::Laid& TextLayoutCache::laidOut(const AttributedString& text, const QFont& fallbackFont, qreal width) {
    // A text in the system font (its own font without a name) keeps the system font in its key,
    // so a layout made before the desktop's font changed is not found afterwards.
    QFont keyFont = fallbackFont;
    if (text.font) keyFont = text.font->name ? QFont() : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    Key key{text.string, text.font, std::move(keyFont), alignmentOf(text), firstLineIndentOf(text), width};
    if (const auto it = laid_.find(key); it != laid_.end()) return *it->second;
    if (laid_.size() >= kCapacity) laid_.clear();
    ++misses_;
    auto laid = std::make_unique<Laid>();
    laid->size = layOut(laid->layout, text, fallbackFont, width);
    return *laid_.emplace(std::move(key), std::move(laid)).first->second;
}

TextLayoutCache& TextLayoutCache::shared() {
    static auto* cache = new TextLayoutCache;
    // Layouts hold the application's font engines: they are let go when the application ends,
    // while its fonts are still there, and a later application starts with an empty cache.
    static bool emptiedWithApplication = false;
    if (!emptiedWithApplication) {
        emptiedWithApplication = true;
        qAddPostRoutine([] {
            cache->laid_.clear();
            emptiedWithApplication = false;
        });
    }
    return *cache;
}

QSize fittedSize(const AttributedString& text, const QFont& fallbackFont) {
    const QSizeF size = TextLayoutCache::shared().laidOut(text, fallbackFont, kUnboundedWidth).size;
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void drawAttributedString(QPainter& painter, const AttributedString& text, const QRectF& rect,
                          const QFont& fallbackFont, const QColor& fallbackColour) {
    const QTextLayout& layout = TextLayoutCache::shared().laidOut(text, fallbackFont, std::max<qreal>(0, rect.width())).layout;
    painter.save();
    painter.setPen(text.foregroundColor ? qtColor(*text.foregroundColor) : fallbackColour);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

}  // namespace appkit

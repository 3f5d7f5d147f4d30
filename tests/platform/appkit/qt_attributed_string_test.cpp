/*
 * Checks how attributed text reaches the screen through Qt: values converted, text measured, laid
 * out through a cache, and painted. The helpers build a text, paint it on a white image and look
 * at the pixels, so the drawing tests judge what appears. Expected sizes come from Qt's font
 * metrics or from a second, fresh computation, which keeps the tests independent of the installed
 * system font. The cache tests count misses on caches of their own, where a miss means a new
 * layout. The last test takes a layout from the shared cache instead, rebuilds it by hand and
 * compares pixels.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

#include "platform/appkit/QtAttributedString.h"

namespace {

using appkit::AttributedString;
using appkit::TextAlignment;

// Gives the text a system font and a paragraph style in each case. A test that needs a text
// without them, to reach the fallback font or colour, builds the AttributedString with braces
// instead.
AttributedString text(std::string string, double size = 12, std::optional<appkit::Color> colour = std::nullopt,
                      TextAlignment alignment = TextAlignment::natural) {
    // A new style object per call, so two texts built alike share no pointer. The hit in the
    // capacity test therefore depends on styles being matched by content.
    auto style = std::make_shared<appkit::ParagraphStyle>();
    style->alignment = alignment;
    return {std::move(string), appkit::Font::systemFont(size), colour, style};
}

// The columns that hold a pixel of the colour, first and last; (-1, -1) for none.
std::pair<int, int> inkColumns(const QImage& image) {
    // Ink is whatever differs from pure white, so faint antialiased edges count as well, and the
    // image must have been filled with white beforehand. Ink in columns 3, 4 and 7 gives (3, 7).
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                if (first < 0) first = x;
                last = x;
                // One pixel settles a column. The scan runs left to right, so last ends on the
                // rightmost column with ink.
                break;
            }
        }
    }
    return {first, last};
}

template <class Predicate>
bool hasPixel(const QImage& image, Predicate predicate) {
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (predicate(image.pixelColor(x, y))) return true;
    return false;
}

// The default size matters to the callers: the alignment test's limits are columns of an image 120
// wide.
QImage drawn(const AttributedString& string, QSize size = {120, 20}) {
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, which inkColumns would take for ink.
    image.fill(Qt::white);
    QPainter painter(&image);
    appkit::drawAttributedString(painter, string, QRectF(QPointF(), QSizeF(size)), QFont(), Qt::black);
    return image;
}

}  // namespace

TEST(QtAttributedString, ColoursFontsAndAlignmentsBecomeQts) {
    // Channels round to the nearest of 255 steps: 0.2156316 * 255 is 54.99 and gives 55, 0.2118151
    // * 255 is 54.01 and gives 54.
    EXPECT_EQ(appkit::qtColor({0.2156316, 0.2118151, 0.2158997, 1}).rgba(), qRgba(55, 54, 55, 255));
    // QColor keeps 16 bits a channel, so one half comes back slightly off and needs the tolerance.
    EXPECT_NEAR(appkit::qtColor({1, 0, 0, 0.5}).alphaF(), 0.5, 1e-4);
    // A colour given as hue, saturation and value: with saturation 0 the channels all equal the
    // value, so the conversion has to go through RGB to get 0.5 here.
    const auto grey = appkit::colorFromQt(QColor::fromHsvF(0, 0, 0.5f));
    EXPECT_NEAR(grey.red, 0.5, 0.01);
    EXPECT_EQ(grey.red, grey.blue);

    EXPECT_EQ(appkit::qtFont(appkit::Font::systemFont(13)).pixelSize(), 13);
    // Pixel sizes are whole numbers, so 12.6 is rounded to 13 and not cut to 12.
    EXPECT_EQ(appkit::qtFont(appkit::Font::systemFont(12.6)).pixelSize(), 13);
    const QFont named = appkit::qtFont({"DejaVu Sans Mono", 12});
    EXPECT_EQ(named.family(), "DejaVu Sans Mono");
    EXPECT_EQ(named.pixelSize(), 12);

    // Without AlignAbsolute Qt mirrors left and right in right-to-left text. Natural alignment
    // wants that mirroring, so it maps to AlignLeading alone.
    EXPECT_EQ(appkit::qtAlignment(TextAlignment::left), Qt::AlignLeft | Qt::AlignAbsolute);
    EXPECT_EQ(appkit::qtAlignment(TextAlignment::right), Qt::AlignRight | Qt::AlignAbsolute);
    EXPECT_EQ(appkit::qtAlignment(TextAlignment::center), Qt::AlignHCenter);
    EXPECT_EQ(appkit::qtAlignment(TextAlignment::justified), Qt::AlignJustify);
    EXPECT_EQ(appkit::qtAlignment(TextAlignment::natural), Qt::AlignLeading);
}

TEST(QtAttributedString, TheFittedSizeIsTheWidestLineByAllLinesInWholePoints) {
    const QFontMetricsF metrics(appkit::qtFont(appkit::Font::systemFont(12)));
    const QSize one = appkit::fittedSize(text("529 smp"), QFont());
    // Rounded up, because a width rounded down could be too narrow for the line it was measured
    // from.
    EXPECT_EQ(one.width(), static_cast<int>(std::ceil(metrics.horizontalAdvance("529 smp"))));
    EXPECT_EQ(one.height(), static_cast<int>(std::ceil(metrics.height())));

    const QSize two = appkit::fittedSize(text("12  ms\n529 smp"), QFont());
    EXPECT_EQ(two.width(), one.width());
    // The sum is rounded, not each line: with a line height of 14.4, two lines take 29 and not 30.
    EXPECT_EQ(two.height(), static_cast<int>(std::ceil(2 * metrics.height())));

    // An empty text still has a line; the text's own font wins over the fallback.
    EXPECT_EQ(appkit::fittedSize(text(""), QFont()), QSize(0, one.height()));
    EXPECT_GT(appkit::fittedSize(text("529 smp", 24), QFont()).height(), one.height());
    // No font and no paragraph style: the fallback alone decides the size, and a null style must
    // be accepted.
    AttributedString plain{"529 smp", std::nullopt, std::nullopt, nullptr};
    EXPECT_EQ(appkit::fittedSize(plain, appkit::qtFont(appkit::Font::systemFont(12))), one);
}

// A widget's memo measures again whenever the text, its attributes or the fallback font changed,
// and gives what a fresh measure gives.
TEST(QtAttributedString, AMemoOfTheFittedSizeFollowsEveryChange) {
    // One memo serves all the steps, so each is asked with the result of the step before still
    // held. Their order is part of the test.
    appkit::FittedSizeMemo memo;
    const QFont small = appkit::qtFont(appkit::Font::systemFont(12));
    QFont large = small;
    // Three times the size, 12 to 36, so a stale measurement cannot pass for the right one.
    large.setPixelSize(small.pixelSize() * 3);
    AttributedString plain{"529 smp", std::nullopt, std::nullopt, nullptr};
    const struct {
        AttributedString text;
        QFont fallback;
    } steps[] = {
        {plain, small},
        {plain, small},                     // the same again
        {text("529 smp, 12 ms"), small},    // a longer text
        {text("529 smp"), small},           // attributes of its own
        {text("529 smp", 24), small},       // a larger font of its own
        {plain, large},                     // a larger fallback
        {plain, small},
    };
    for (const auto& step : steps) EXPECT_EQ(memo(step.text, step.fallback), appkit::fittedSize(step.text, step.fallback));
    // The loop would also pass if both measurements ignored the fallback font; this shows that it
    // counts.
    EXPECT_GT(memo(plain, large).height(), memo(plain, small).height());
}

TEST(QtAttributedString, DrawsInItsColourAlignedInTheRectangle) {
    const auto red = appkit::Color{1, 0, 0, 1};
    const auto [leftStart, leftEnd] = inkColumns(drawn(text("dB", 12, red, TextAlignment::left)));
    const auto [rightStart, rightEnd] = inkColumns(drawn(text("dB", 12, red, TextAlignment::right)));
    const auto [centreStart, centreEnd] = inkColumns(drawn(text("dB", 12, red, TextAlignment::center)));
    // The limits allow for the small gaps fonts leave beside a glyph: columns run from 0 to 119,
    // and the middle is 60.
    EXPECT_LT(leftStart, 3);
    EXPECT_GT(rightEnd, 115);
    EXPECT_NEAR((centreStart + centreEnd) / 2.0, 60, 3);
    // Alignment moves the ink without changing its width; one column of slack covers a glyph
    // landing between pixels.
    EXPECT_NEAR(rightEnd - rightStart, leftEnd - leftStart, 1);

    // The text's colour, or the fallback without one.
    EXPECT_TRUE(hasPixel(drawn(text("dB", 12, red)), [](QColor c) { return c.red() > 200 && c.green() < 80; }));
    const QImage plain = drawn({"dB", std::nullopt, std::nullopt, nullptr});
    EXPECT_TRUE(hasPixel(plain, [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }));
    // Black text on white has only grey edges, with red and green alike, so a clear excess of red
    // would mean a colour from elsewhere.
    EXPECT_FALSE(hasPixel(plain, [](QColor c) { return c.red() > c.green() + 40; }));
}

TEST(QtAttributedString, TheLayoutCacheFindsATextLaidOutAlikeAndLaysOutAnyOtherAnew) {
    const QFont fallback = appkit::qtFont(appkit::Font::systemFont(12));
    const AttributedString base = text("Reverb", 12, appkit::Color{1, 0, 0, 1}, TextAlignment::left);
    const auto with = [&](auto change) {
        AttributedString changed = base;
        // Copying a text copies only the pointer to its style. Without a style of its own, a
        // change to the alignment or indent would alter base too, and the case would compare equal
        // texts.
        changed.paragraphStyle = std::make_shared<appkit::ParagraphStyle>(*base.paragraphStyle);
        change(changed);
        return changed;
    };
    QFont otherFallback = fallback;
    otherFallback.setPixelSize(20);
    AttributedString unstyled = base;
    unstyled.font.reset();

    struct Case {
        const char* what;
        AttributedString text;
        QFont fallback;
        qreal width;
        // Whether the layout made for base should answer this request as well.
        bool found;
    };
    const Case cases[] = {
        {"the same text, font and width", base, fallback, 100, true},
        {"an equal copy with its own paragraph style", with([](auto&) {}), fallback, 100, true},
        {"another colour (no part of a layout)", with([](auto& t) { t.foregroundColor = appkit::Color{0, 0, 1, 1}; }), fallback, 100, true},
        {"another fallback for a text with a font", base, otherFallback, 100, true},
        {"another text", with([](auto& t) { t.string = "Reverb 2"; }), fallback, 100, false},
        {"another size", with([](auto& t) { t.font->pointSize = 13; }), fallback, 100, false},
        {"bold", with([](auto& t) { t.font->bold = true; }), fallback, 100, false},
        {"a named font", with([](auto& t) { t.font->name = "DejaVu Sans Mono"; }), fallback, 100, false},
        {"another alignment", with([](auto& t) { t.paragraphStyle->alignment = TextAlignment::right; }), fallback, 100, false},
        {"another indent", with([](auto& t) { t.paragraphStyle->firstLineHeadIndent = 8; }), fallback, 100, false},
        {"another width", base, fallback, 101, false},
        {"no font of its own", unstyled, fallback, 100, false},
    };
    // A new cache for each case keeps the count simple: base costs one miss, and the case adds a
    // second only when it needs its own layout.
    for (const auto& c : cases) {
        appkit::TextLayoutCache cache;
        cache.laidOut(base, fallback, 100);
        const auto& laid = cache.laidOut(c.text, c.fallback, c.width);
        EXPECT_EQ(cache.misses(), c.found ? 1u : 2u) << c.what;
        // Found or made, the layout is the one a fresh cache makes.
        appkit::TextLayoutCache fresh;
        // The miss count alone would not notice a hit that returned the wrong layout, so the
        // result is held against one made from nothing.
        EXPECT_EQ(laid.size, fresh.laidOut(c.text, c.fallback, c.width).size) << c.what;
        EXPECT_EQ(laid.layout.text(), fresh.laidOut(c.text, c.fallback, c.width).layout.text()) << c.what;
    }

    // Without a font of its own, the fallback is the font: another fallback is another layout.
    appkit::TextLayoutCache cache;
    // The size is copied out at once, so the next request to the cache cannot affect it.
    const QSizeF small = cache.laidOut(unstyled, fallback, 100).size;
    const QSizeF large = cache.laidOut(unstyled, otherFallback, 100).size;
    EXPECT_EQ(cache.misses(), 2u);
    EXPECT_GT(large.height(), small.height());
}

TEST(QtAttributedString, TheLayoutCacheEmptiesAtItsCapacityAndStillLaysOutRight) {
    const QFont fallback = appkit::qtFont(appkit::Font::systemFont(12));
    appkit::TextLayoutCache cache;
    const auto numbered = [](std::size_t i) { return text("Preset " + std::to_string(i)); };
    // Distinct texts up to exactly the capacity: each is a miss, and none may push out another
    // yet.
    for (std::size_t i = 0; i < appkit::TextLayoutCache::kCapacity; ++i) cache.laidOut(numbered(i), fallback, 200);
    EXPECT_EQ(cache.size(), appkit::TextLayoutCache::kCapacity);
    cache.laidOut(numbered(3), fallback, 200);  // still there
    EXPECT_EQ(cache.misses(), appkit::TextLayoutCache::kCapacity);

    // One more empties it and keeps the new one.
    const QSizeF wide = cache.laidOut(text("A much longer preset name"), fallback, 200).size;
    // A size of 1 shows that the whole cache was dropped, not just its oldest entry.
    EXPECT_EQ(cache.size(), 1u);
    appkit::TextLayoutCache fresh;
    EXPECT_EQ(wide, fresh.laidOut(text("A much longer preset name"), fallback, 200).size);
    // What went is laid out again, as it was.
    EXPECT_EQ(cache.laidOut(numbered(3), fallback, 200).size, fresh.laidOut(numbered(3), fallback, 200).size);
    EXPECT_EQ(cache.size(), 2u);
    // The capacity from the filling, one for the long name and one for laying out number 3 again.
    // The earlier hit on number 3 added nothing.
    EXPECT_EQ(cache.misses(), appkit::TextLayoutCache::kCapacity + 2);
}

TEST(QtAttributedString, AKeptLayoutDrawsAgainAsAFreshOneDraws) {
    // Each text drawn three times: laid out and drawn, then twice from the kept layout; every
    // drawing gives the pixels of a layout made for it alone (which shapes its glyphs anew).
    const QFont fallback = appkit::qtFont(appkit::Font::systemFont(13));
    // Chosen for shaping that could go wrong on reuse: pairs that are kerned, possible ligatures,
    // letters beyond ASCII, several lines, and a text without a paragraph style.
    const AttributedString texts[] = {
        text("Reverb AV Wa To", 13, appkit::Color{0.2, 0.4, 0.9, 1}, TextAlignment::left),
        text("fi ffl \xc3\xa9t\xc3\xa9 \xe2\x80\x94 10 dB", 13, std::nullopt, TextAlignment::center),
        text("Two\nlines", 11, std::nullopt, TextAlignment::right),
        {"Bold", appkit::Font::boldSystemFont(14), std::nullopt, nullptr},
    };
    for (const auto& string : texts) {
        const QSize size(160, 40);
        QImage fresh(size, QImage::Format_ARGB32_Premultiplied);
        fresh.fill(Qt::white);
        {
            QTextLayout layout;
            // Asked with the same fallback and width as the drawings below, so the rebuilt layout
            // has the same line boxes.
            const auto& kept = appkit::TextLayoutCache::shared().laidOut(string, fallback, size.width()).layout;
            layout.setText(kept.text());
            layout.setFont(kept.font());
            layout.setTextOption(kept.textOption());
            layout.beginLayout();
            for (int i = 0; i < kept.lineCount(); ++i) {
                QTextLine line = layout.createLine();
                // Lines are made in order between beginLayout and endLayout, and each needs its
                // width before the next is created, since the width decides where the next line
                // starts.
                line.setLineWidth(kept.lineAt(i).width());
                line.setPosition(kept.lineAt(i).position());
            }
            layout.endLayout();
            QPainter painter(&fresh);
            // A layout carries no colour here, so the pen supplies it: the text's own, or the
            // black that is also passed as the fallback below.
            painter.setPen(string.foregroundColor ? appkit::qtColor(*string.foregroundColor) : QColor(Qt::black));
            layout.draw(&painter, QPointF());
        }
        for (int round = 0; round < 3; ++round) {
            QImage again(size, QImage::Format_ARGB32_Premultiplied);
            again.fill(Qt::white);
            QPainter painter(&again);
            appkit::drawAttributedString(painter, string, QRectF(QPointF(), QSizeF(size)), fallback, Qt::black);
            // Painting has to be finished before the image is compared.
            painter.end();
            EXPECT_EQ(again, fresh) << string.string << ", drawing " << round;
        }
    }
}

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <variant>
#include <vector>

#include "themes/ElementSizes.h"
#include "themes/RoundedFill.h"
#include "themes/RoundedView.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeTestSupport.h"

namespace {

class RoundedViewTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        currentTheme()["Main Container(s) Border: Colour"] = entry(0.2, 0.4, 0.6, 1.0);
    }
};

// The widget and what it holds, drawn over white.
QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

}  // namespace

TEST_F(RoundedViewTest, TakesTheThemeColourAndTheCornerRadiusOfItsCreation) {
    RoundedView view(appkit::Rect{3, 4, 60, 40});
    EXPECT_EQ(view.geometry(), QRect(3, 4, 60, 40));
    EXPECT_EQ(view.bgColour(), QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_EQ(view.cornerRadius(), elementSize(ElementSize::cornerRadius));
    EXPECT_EQ(view.cornerRadius(), 5);  // the default width of 200

    // A later theme change leaves the view as it was made.
    currentTheme()["Main Container(s) Border: Colour"] = entry(1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(view.bgColour(), QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f));
}

TEST_F(RoundedViewTest, FillsItsRoundedShapeAndClipsItsChildrenToIt) {
    RoundedView view(appkit::Rect{0, 0, 60, 40});
    view.setCornerRadius(10);
    auto* child = new QWidget(&view);
    child->setGeometry(0, 0, 60, 40);
    child->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    child->setPalette(palette);

    // The child covers the view but shows only inside the rounded shape.
    QImage image = render(view);
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(59, 39), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::black));  // the straight edge past the corner

    delete child;
    image = render(view);
    EXPECT_EQ(image.pixelColor(30, 20), view.bgColour());
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));

    // A new size brings the clipping along; no radius clips nothing.
    view.setFrameSize({100, 50});
    EXPECT_EQ(render(view).pixelColor(99, 49), QColor(Qt::white));
    view.setCornerRadius(0);
    EXPECT_EQ(render(view).pixelColor(99, 49), view.bgColour());
}

TEST_F(RoundedViewTest, ItsMaskFollowsEverySizeAndRadiusItTakesBackAndForth) {
    // The mask a view has is that of its outline at its size and radius now, whatever sizes and
    // radii it and another view took before.
    const auto outline = [](const QWidget& view, double radius) {
        QPainterPath path;
        path.addRoundedRect(QRectF(view.rect()), radius, radius);
        return QRegion(path.toFillPolygon().toPolygon());
    };
    // Shown: a hidden view takes its new size (and its mask) only when it shows.
    RoundedView view, other;
    view.show();
    other.show();
    struct Step {
        double width, height, radius;
    };
    const Step steps[] = {{60, 40, 5}, {60, 300, 5}, {60, 40, 5}, {61, 40, 5}, {60, 40, 8},
                          {60, 300, 5}, {60, 40, 0}, {60, 40, 5.5}, {200, 120, 5}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& [width, height, radius] : steps) {
            for (RoundedView* shown : {&view, &other}) {
                shown->setCornerRadius(radius);
                shown->setFrameSize({width, height});
                const QString what = QString("%1 x %2, radius %3").arg(width).arg(height).arg(radius);
                if (radius <= 0) {
                    EXPECT_TRUE(shown->mask().isEmpty()) << what.toStdString();
                } else {
                    EXPECT_EQ(shown->mask(), outline(*shown, radius)) << what.toStdString();
                }
            }
        }
    }
}

// A tall shape's corners are filled apart from its middle; whatever the size, radius, place and
// colour, the pixels are those of filling the whole rounded path, over a background that is not
// plain either.
TEST(RoundedFill, GivesThePixelsOfFillingTheWholeRoundedPath) {
    struct Case {
        QRect bounds;
        double radius;
        QPoint translation;
        QColor colour;
    };
    const Case cases[] = {
        {{0, 0, 60, 200}, 5, {}, QColor(30, 60, 90)},          // the containers' usual shape
        {{3, 7, 41, 150}, 5.5, {}, QColor(200, 10, 10)},       // a fractional radius at an odd place
        {{0, 0, 300, 90}, 12, {2, 3}, QColor(0, 0, 0)},         // moved by whole pixels
        {{1, 1, 80, 170}, 3.25, {}, QColor(250, 250, 250, 128)},  // translucent: the whole path
        {{0, 0, 60, 36}, 5, {}, QColor(10, 200, 10)},          // a row's height: the whole path
        {{0, 0, 60, 200}, 0, {}, QColor(10, 10, 200)},          // square corners
        {{0, 0, 300, 236}, 5, {}, QColor(30, 60, 90)},          // a window's container, past the kept rows
        {{3, 2, 340, 230}, 7.5, {4, 1}, QColor(90, 30, 60)},    // the same at another place and radius
        {{3, 2, 340, 230}, 7.5, {4, 1}, QColor(60, 90, 30)},    // again, in another colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bounds.width() << "x" << c.bounds.height() << " r" << c.radius);
        auto draw = [&](bool wholePath) {
            QImage image(360, 240, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, 128));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(c.translation);
            if (wholePath) {
                QPainterPath path;
                path.addRoundedRect(QRectF(c.bounds), c.radius, c.radius);
                painter.fillPath(path, c.colour);
            } else {
                fillRoundedRect(painter, c.bounds, c.radius, c.colour);
            }
            return image;
        };
        EXPECT_TRUE(draw(false) == draw(true));
    }
}

// A row's body is drawn from a shape filled once for its size, radius and colour: rows of several
// sizes and colours, at many places, clipped or not, over pixels with and without alpha, give the
// pixels of filling each row's rounded path where it stands.
TEST(RoundedFill, RowsDrawnFromKeptShapesGiveThePixelsOfTheirPaths) {
    struct Row {
        QSize size;
        double radius;
        QColor colour;
    };
    const Row rows[] = {
        {{180, 24}, 5, QColor(70, 90, 200)},
        {{180, 24}, 5, QColor(200, 90, 70)},             // the same shape in another colour
        {{180, 24}, 5, QColor(70, 90, 200, 128)},        // a disabled row's translucent colour
        {{180, 25}, 5, QColor(70, 90, 200)},             // one line taller
        {{97, 31}, 6.5, QColor(10, 240, 30)},            // a fractional radius
        {{97, 31}, 6.25, QColor(10, 240, 30)},           // another radius, same size
        {{300, 200}, 12, QColor(0, 0, 0, 200)},          // the largest kept
        {{40, 20}, 10, QColor(255, 255, 255)},           // corners meeting in the middle
    };
    // No clip, rectangles, and curved clips that cover pixels in part: one of them a dot over a
    // row's corner, whole-pixel bounded and a single rectangle once turned into a region.
    QPainterPath oval;
    oval.addEllipse(QRectF(2.5, 1.5, 150, 40));
    QPainterPath dot;
    dot.addEllipse(QRectF(1, 1, 2, 2));
    const std::vector<std::variant<std::monostate, QRect, QPainterPath>> clips{
        std::monostate{}, QRect(10, 3, 50, 12), QRect(-5, 7, 400, 6), oval, dot};
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        for (std::size_t c = 0; c < clips.size(); ++c) {
            const auto& clip = clips[c];
            SCOPED_TRACE(testing::Message() << "format " << format << ", clip " << c);
            auto draw = [&](bool wholePath) {
                QImage image(420, 260, format);
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, 128, (x + y) % 256));
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                // Each row twice, at places that move its corners across the pixels' values.
                for (int round = 0; round < 2; ++round) {
                    for (std::size_t i = 0; i < std::size(rows); ++i) {
                        const Row& row = rows[i];
                        painter.save();
                        painter.translate(int(i) * 13 + round * 71, int(i) * 7 + round * 29);
                        if (const auto* rect = std::get_if<QRect>(&clip)) painter.setClipRect(*rect);
                        if (const auto* path = std::get_if<QPainterPath>(&clip)) painter.setClipPath(*path);
                        if (wholePath) {
                            QPainterPath path;
                            path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(row.size)), row.radius, row.radius);
                            painter.fillPath(path, row.colour);
                        } else {
                            fillRoundedRect(painter, QRect(QPoint(0, 0), row.size), row.radius, row.colour);
                        }
                        painter.restore();
                    }
                }
                return image;
            };
            EXPECT_TRUE(draw(false) == draw(true));
        }
    }
}

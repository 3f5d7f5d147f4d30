#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "themes/ElementSizes.h"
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

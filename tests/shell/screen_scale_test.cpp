// Cached images on a screen of twice the pixels per point (QT_SCALE_FACTOR=2, set before the
// application object exists): a glyph a button keeps, the status icon as drawn and the tray's
// images carry the screen's pixels, and a thin ring drawn from them keeps solid pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <cstdlib>
#include <filesystem>

#include "platform/appkit/Button.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/StatusBarItem.h"
#include "platform/foundation/Paths.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "tests/support/ScopedAppState.h"
#include "themes/myTintedImage.h"

namespace {

int opaquePixels(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) opaque += qAlpha(argb.pixel(x, y)) == 255;
    }
    return opaque;
}

// The image drawn over 16 × 16 points of a device of ratio 2, as a widget paints it.
QImage drawnAtRatioTwo(const QImage& pixels) {
    QImage device(32, 32, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(2);
    device.fill(Qt::transparent);
    QPainter painter(&device);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 16, 16), pixels);
    return device;
}

class ScreenScale : public ::testing::Test {
protected:
    ScreenScale() {
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    ~ScreenScale() override { fnd::Bundle::setMainBundlePath(previousBundle_); }
    vxtest::ScopedAppState appState;
    std::filesystem::path previousBundle_;
};

}  // namespace

TEST_F(ScreenScale, AGlyphIsCachedAtTheScreensPixelsAndARingKeepsSolidPixels) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    std::shared_ptr<appkit::Image> ring;
    tintImage(appkit::Image::named("Clock"), ring, Qt::black);
    ASSERT_TRUE(ring);

    // What a cache at the logical size would give: every pixel of the ring blends.
    const QImage logical = appkit::scaledForDevice(ring->image(), QSizeF(16, 16), 1);
    EXPECT_EQ(logical.size(), QSize(16, 16));
    EXPECT_EQ(opaquePixels(drawnAtRatioTwo(logical)), 0);
    const QImage atScale = appkit::scaledForDevice(ring->image(), QSizeF(16, 16), 2);
    EXPECT_EQ(atScale.size(), QSize(32, 32));
    EXPECT_EQ(atScale.devicePixelRatio(), 2.0);
    EXPECT_GT(opaquePixels(drawnAtRatioTwo(atScale)), 0);

    // A button showing the glyph paints from pixels made for its screen.
    appkit::Button button(appkit::Rect{0, 0, 16, 16});
    button.setBordered(false);
    button.setImage(ring);
    button.setImageScaling(appkit::ImageScaling::axesIndependently);
    ASSERT_EQ(button.devicePixelRatioF(), 2.0);
    QImage shown(32, 32, QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(2);
    shown.fill(Qt::transparent);
    button.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);  // the glyph alone
    EXPECT_EQ(shown.size(), QSize(32, 32));
    EXPECT_GT(opaquePixels(shown), 0);
    EXPECT_EQ(opaquePixels(shown), opaquePixels(drawnAtRatioTwo(atScale)));
    std::filesystem::create_directories(VX_TEST_OUTPUT_DIR);
    shown.save(QString::fromStdString(std::string(VX_TEST_OUTPUT_DIR) + "/ring-glyph-scale-2.png"));
}

TEST_F(ScreenScale, TheStatusIconAndTheTrayImagesCarryTheScreensPixels) {
    auto item = std::make_shared<appkit::NullStatusBarItem>();
    statusItem() = item;
    auto view = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, appkit::kStatusBarThickness});
    view->icon = appkit::Image::named("statusImage");
    item->setView(view);
    view->layoutStatusView();

    ASSERT_TRUE(view->iconToDraw);
    EXPECT_EQ(view->iconToDraw->size(), QSizeF(16, 16));
    EXPECT_EQ(view->iconToDraw->image().devicePixelRatio(), 2.0);
    EXPECT_EQ(view->iconToDraw->image().size(), QSize(32, 32));

    ASSERT_GT(item->imageCount, 0);
    const auto sizes = item->icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(22, 22)));
    EXPECT_TRUE(sizes.contains(QSize(44, 44)));
    for (const QSize& size : sizes) EXPECT_LE(size.width(), 64);
    // The tray's slot of 22 points at this screen's ratio: 44 pixels.
    EXPECT_EQ(item->icon.pixmap(QSize(22, 22), 2.0).size(), QSize(44, 44));
    const QImage slot = view->renderedTrayImage(qApp->devicePixelRatio());
    EXPECT_EQ(slot.size(), QSize(44, 44));
    EXPECT_GT(opaquePixels(slot), 0);
    std::filesystem::create_directories(VX_TEST_OUTPUT_DIR);
    slot.save(QString::fromStdString(std::string(VX_TEST_OUTPUT_DIR) + "/tray-slot-scale-2.png"));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_SCALE_FACTOR", "2", 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

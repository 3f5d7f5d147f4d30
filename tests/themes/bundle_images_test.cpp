/*
 * Checks the images shipped in the bundle: that each loads by name at its size, that loading keeps
 * the pixels of the file, and that templates and coloured images have the content their use needs.
 * The fixture points the main bundle at the test's bundle folder for the length of a test, and
 * image names are resolved against it. The shared helpers supply the names of the animation frames
 * and a copy of an image whose colours can be read directly.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/appkit/Image.h"
#include "platform/foundation/Paths.h"

using appkit::Image;

namespace {

// The bundle path is shared by the whole process, so the old one is saved and put back, or later
// tests would look for their resources in this folder.
class BundleImages : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    void TearDown() override { fnd::Bundle::setMainBundlePath(previous_); }

    // The image as its file holds it, unpremultiplied.
    static QImage pixels(const std::string& name) {
        const auto image = Image::named(name);
        // Undoes the multiplication by alpha, so a half-transparent pixel shows its full colour. A
        // missing image gives a null QImage, which callers have to check for.
        return image ? image->image().convertToFormat(QImage::Format_ARGB32) : QImage();
    }

    std::filesystem::path previous_;
};

std::vector<std::string> frames() {
    std::vector<std::string> names;
    for (int i = 0; i <= 8; ++i) names.push_back("Animate " + std::to_string(i));
    return names;
}

}  // namespace

TEST_F(BundleImages, EveryImageLoadsAtItsSize) {
    std::vector<std::pair<std::string, int>> images = {
        {"OutputSymbol", 64}, {"PlusImage", 64},       {"Clock", 64},          {"presetExportMenu", 64},
        {"Bypass plugin Light Mode", 64}, {"Input Symbol", 64}, {"Warning", 64}, {"KnobImage", 64},
        {"statusImage", 32},  {"NoSignal", 32},        {"Healthy Signal", 32}, {"statusBarSoundMeter Peak", 32},
        {"AppIcon", 256}};
    for (const auto& frame : frames()) images.emplace_back(frame, 32);
    for (const auto& [name, edge] : images) {
        const auto image = Image::named(name);
        // Stops the test at a missing image, since the next line reads through the pointer.
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->size(), QSizeF(edge, edge)) << name;
    }
    EXPECT_EQ(Image::named("Animate 9"), nullptr);  // the animation has nine frames
}

// Each file is read by Qt's PNG reader alone: the pixels are the ones Qt finds when it chooses a
// reader itself.
TEST_F(BundleImages, EveryBundledFileGivesThePixelsQtReadsFromIt) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fnd::Bundle::main().resourcePath())) {
        if (entry.path().extension() != ".png") continue;
        ++files;
        const std::string name = entry.path().stem().string();
        // Given just a path, QImage picks the reader itself; this is the independent reading that
        // the loaded image is compared with.
        const QImage own(QString::fromStdString(entry.path().string()));
        ASSERT_FALSE(own.isNull()) << name;
        const auto image = Image::named(name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->image(), own.convertToFormat(QImage::Format_ARGB32_Premultiplied)) << name;
    }
    // The 13 single images and 9 frames named above make 22. Without this floor an empty folder
    // would pass, as the loop would compare nothing.
    EXPECT_GE(files, 22);
}

TEST_F(BundleImages, TemplatesAreOneBlackShapeOnTransparent) {
    std::vector<std::string> templates = {"OutputSymbol", "PlusImage", "Clock",   "presetExportMenu",
                                          "Bypass plugin Light Mode", "Input Symbol", "Warning", "statusImage"};
    for (const auto& frame : frames()) templates.push_back(frame);
    for (const auto& name : templates) {
        SCOPED_TRACE(name);
        const QImage image = pixels(name);
        ASSERT_FALSE(image.isNull());
        const int last = image.width() - 1;
        for (QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
        int opaque = 0, coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 255) ++opaque;
                // Half-transparent edge pixels count too, so a tint in the smoothing is caught;
                // the colour of a fully transparent pixel is ignored.
                if (qAlpha(p) > 0 && (qRed(p) | qGreen(p) | qBlue(p)) != 0) ++coloured;
            }
        }
        // For an edge of 64 this asks for at least 65 solid pixels.
        EXPECT_GT(opaque, image.width());  // a shape, not a speck
        EXPECT_EQ(coloured, 0);
    }
    const auto names = frames();
    // Compares each pair of frames once, 9 × 8 / 2 = 36 pairs, so no two steps of the animation
    // may look alike.
    for (std::size_t a = 0; a < names.size(); ++a) {
        for (std::size_t b = a + 1; b < names.size(); ++b)
            EXPECT_NE(pixels(names[a]), pixels(names[b])) << names[a] << " and " << names[b];
    }
}

TEST_F(BundleImages, StatusImagesDrawnAsTheyAreHoldColour) {
    for (const char* name : {"NoSignal", "Healthy Signal", "statusBarSoundMeter Peak", "KnobImage", "AppIcon"}) {
        const QImage image = pixels(name);
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 255 && (qRed(p) | qGreen(p) | qBlue(p)) != 0) ++coloured;
            }
        }
        // More than a quarter of the area must be solid and not black: over 256 pixels of a 32 ×
        // 32 image, over 1024 of a 64 × 64 one.
        EXPECT_GT(coloured, image.width() * image.height() / 4) << name;
    }
    // The three states are told apart by their colour: grey, green, red.
    auto ring = [&](const char* name) { return QColor(pixels(name).pixel(4, 16)); };
    // Samples one point near the left edge at half height. Grey means channels less than 32 apart;
    // green and red must each lead the other by more than 64, so a slight change of shade does not
    // matter.
    const QColor silence = ring("NoSignal"), sound = ring("Healthy Signal"), peak = ring("statusBarSoundMeter Peak");
    EXPECT_LT(std::max({silence.red(), silence.green(), silence.blue()}) -
                  std::min({silence.red(), silence.green(), silence.blue()}), 0x20);
    EXPECT_GT(sound.green(), sound.red() + 0x40);
    EXPECT_GT(peak.red(), peak.green() + 0x40);
}

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/appkit/Image.h"
#include "platform/foundation/Paths.h"

using appkit::Image;
namespace fs = std::filesystem;

namespace {

class BundleImages : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vx-images-XXXXXX";
        bundle_ = fs::path(mkdtemp(pattern)) / "Test.app";
        resources_ = bundle_ / "Contents/Resources";
        fs::create_directories(resources_);
        previous_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(bundle_);
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(previous_);
        fs::remove_all(bundle_.parent_path());
    }
    void writeBytes(const std::string& file, const std::string& bytes) {
        std::ofstream(resources_ / file, std::ios::binary) << bytes;
    }

    fs::path bundle_, resources_, previous_;
};

}  // namespace

TEST_F(BundleImages, NamedGivesOneSharedInstancePerNameAndNothingForUnreadableFiles) {
    QImage dot(6, 4, QImage::Format_ARGB32);
    dot.fill(QColor(0, 0, 0, 128));
    ASSERT_TRUE(dot.save(QString::fromStdString((resources_ / "Dot.png").string())));
    std::string png;
    {
        std::ifstream in(resources_ / "Dot.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
    }
    writeBytes("Damaged.png", png.substr(0, png.size() / 2));
    writeBytes("Empty.png", "");
    writeBytes("Text.png", "not an image");

    const auto image = Image::named("Dot");
    ASSERT_TRUE(image);
    EXPECT_EQ(Image::named("Dot"), image);
    EXPECT_EQ(image->size(), QSizeF(6, 4));
    EXPECT_EQ(image->image().format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(image->image().pixel(0, 0)), 128);
    image->setTemplate(true);
    EXPECT_TRUE(Image::named("Dot")->isTemplate());  // every user sees the flag

    // A copy is an instance of its own: its flag and its pixels.
    const auto copy = image->copy();
    EXPECT_TRUE(copy->isTemplate());
    copy->setTemplate(false);
    QPainter(&copy->image()).fillRect(0, 0, 6, 4, Qt::white);
    EXPECT_TRUE(image->isTemplate());
    EXPECT_EQ(qAlpha(image->image().pixel(0, 0)), 128);

    testing::internal::CaptureStdout();
    for (const char* name : {"Damaged", "Empty", "Text", "Missing", "Missing"}) EXPECT_EQ(Image::named(name), nullptr) << name;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;  // one line per name
}

/*
 * Checks how images are found by name in the main bundle, using a throwaway bundle in a temporary
 * folder. The fixture makes that folder the process's main bundle and puts the old path back
 * afterwards, since the setting outlives a test. The tests write PNG files into it and fetch them
 * with Image::named, looking at shared instances, remembered misses and the separation between
 * bundles.
 */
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
        // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vx-images-XXXXXX";
        bundle_ = fs::path(mkdtemp(pattern)) / "Test.app";
        resources_ = bundle_ / "Contents/Resources";
        fs::create_directories(resources_);
        previous_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(bundle_);
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(previous_);
        // Removes the temporary folder itself, and with it any second bundle a test has put next
        // to Test.app.
        fs::remove_all(bundle_.parent_path());
    }
    void writeBytes(const std::string& file, const std::string& bytes) {
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // can be read right after.
        std::ofstream(resources_ / file, std::ios::binary) << bytes;
    }

    fs::path bundle_, resources_, previous_;
};

}  // namespace

TEST_F(BundleImages, NamedGivesOneSharedInstancePerNameAndNothingForUnreadableFiles) {
    QImage dot(6, 4, QImage::Format_ARGB32);
    // Black stays 0 when premultiplied, and the alpha of 128 can be read back exactly after
    // loading.
    dot.fill(QColor(0, 0, 0, 128));
    ASSERT_TRUE(dot.save(QString::fromStdString((resources_ / "Dot.png").string())));
    std::string png;
    {
        std::ifstream in(resources_ / "Dot.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first half still has a valid PNG signature, so this file fails while decoding, unlike
    // the text file, which is not recognised at all.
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
    // The temporary painter finishes within this statement. The original's alpha is still 128
    // afterwards, so the copy does not share its pixels.
    QPainter(&copy->image()).fillRect(0, 0, 6, 4, Qt::white);
    EXPECT_TRUE(image->isTemplate());
    EXPECT_EQ(qAlpha(image->image().pixel(0, 0)), 128);

    testing::internal::CaptureStdout();
    // Five lookups of four names: the second "Missing" must be answered from memory, without
    // another line in the log.
    for (const char* name : {"Damaged", "Empty", "Text", "Missing", "Missing"}) EXPECT_EQ(Image::named(name), nullptr) << name;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;  // one line per name
}

TEST_F(BundleImages, NamedFollowsAChangeOfMainBundle) {
    // Two bundles with an image of the same name, told apart by size; a name missing from one
    // of them only.
    const fs::path other = bundle_.parent_path() / "Other.app";
    fs::create_directories(other / "Contents/Resources");
    QImage small(3, 2, QImage::Format_ARGB32), large(5, 7, QImage::Format_ARGB32);
    small.fill(Qt::red);
    large.fill(Qt::blue);
    ASSERT_TRUE(small.save(QString::fromStdString((resources_ / "Glyph.png").string())));
    ASSERT_TRUE(large.save(QString::fromStdString((other / "Contents/Resources/Glyph.png").string())));
    ASSERT_TRUE(large.save(QString::fromStdString((other / "Contents/Resources/OnlyThere.png").string())));

    // Misses print a line; the capture keeps it out of the test's output and its text is dropped
    // at the end.
    testing::internal::CaptureStdout();
    const auto first = Image::named("Glyph");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSizeF(3, 2));
    EXPECT_EQ(Image::named("OnlyThere"), nullptr);

    fnd::Bundle::setMainBundlePath(other);
    const auto second = Image::named("Glyph");
    ASSERT_TRUE(second);
    // first is still held here, so the new image cannot have been given the same address by
    // chance.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size(), QSizeF(5, 7));
    EXPECT_EQ(Image::named("Glyph"), second);  // shared within the bundle
    ASSERT_TRUE(Image::named("OnlyThere"));     // a miss in one bundle is none in another

    // Back to the first bundle: its pixels again, not the last bundle's.
    fnd::Bundle::setMainBundlePath(bundle_);
    const auto again = Image::named("Glyph");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), QSizeF(3, 2));
    // The hit in the other bundle must not carry over either: here the name is still missing.
    EXPECT_EQ(Image::named("OnlyThere"), nullptr);
    testing::internal::GetCapturedStdout();
}

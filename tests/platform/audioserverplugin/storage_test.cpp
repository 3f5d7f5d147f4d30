// Plug-in storage in memory and in a property-list file, and the bridge between stored values
// and the objects a plug-in sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/audioserverplugin/PlugInStorage.h"
#include "platform/audioserverplugin/PropertyListBridge.h"
#include "platform/foundation/Files.h"

namespace fs = std::filesystem;

namespace {

// Each value is turned into an object and back, and the two stored values are compared. The list
// covers a boolean, whole, negative and fractional numbers, text, and an array whose items must be
// converted in their turn.
TEST(PropertyListBridge, ValuesRoundTripThroughObjects) {
    const fnd::Value values[] = {fnd::Value(true), fnd::Value(6), fnd::Value(-1.5), fnd::Value("Voxtrel"),
                                 fnd::Value(fnd::Array{fnd::Value(1), fnd::Value("a")})};
    for (const fnd::Value& value : values) {
        vxcf::Ref<CFTypeRef> object = asp::makeObject(value);
        // A fatal check, because the object and the value read back are both used on the lines
        // that follow.
        ASSERT_TRUE(object);
        auto back = asp::valueOf(object.get());
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == value);
    }
    // A dictionary has no object form and a URL no stored form. Either gives an empty result, as
    // does a null object, so a caller has to test the result before using it.
    EXPECT_FALSE(asp::makeObject(fnd::Value(fnd::Dictionary{})));
    vxcf::Ref<CFURLRef> url(CFURLCreateWithFileSystemPath("/x"));
    EXPECT_FALSE(asp::valueOf(url.get()));
    EXPECT_FALSE(asp::valueOf(nullptr));
}

TEST(PlugInStorage, MemoryStorageKeepsValues) {
    asp::MemoryStorage storage;
    EXPECT_FALSE(storage.read("channels"));
    EXPECT_TRUE(storage.write("channels", fnd::Value(6)));
    EXPECT_TRUE(*storage.read("channels") == fnd::Value(6));
    EXPECT_TRUE(storage.remove("channels"));
    // The result of remove tells whether there was a value under the key, so a second removal
    // answers false.
    EXPECT_FALSE(storage.remove("channels"));
    EXPECT_FALSE(storage.read("channels"));
}

class FileStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the six X's, so the pattern must be a writable
        // array, and the folder name is read from it afterwards.
        char pattern[] = "/tmp/vx-storage-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(FileStorageTest, ValuesLiveInTheirSectionAndSurviveANewStorage) {
    const fs::path file = folder_ / "settings.plist";
    // Another entry of the same file is kept.
    ASSERT_FALSE(fnd::writeFileAtomically(
        file, *fnd::writePropertyList(fnd::Value(fnd::Dictionary{{"Other", fnd::Value(1)}}), fnd::PlistFormat::XML)));
    {
        // The first storage ends with this block, so the one opened below can know the values only
        // from the file.
        asp::FileStorage storage(file, "Plug-In.com.quillmere.voxtrel.driver");
        EXPECT_TRUE(storage.write("channels", fnd::Value(4)));
        EXPECT_TRUE(storage.write("box acquired", fnd::Value(false)));
        EXPECT_TRUE(storage.remove("box acquired"));
    }
    asp::FileStorage again(file, "Plug-In.com.quillmere.voxtrel.driver");
    EXPECT_TRUE(*again.read("channels") == fnd::Value(4));
    EXPECT_FALSE(again.read("box acquired"));
    auto whole = fnd::readPropertyListFile(file);
    ASSERT_TRUE(whole && whole->dictionary());
    EXPECT_TRUE(*whole->find("Other") == fnd::Value(1));
    // Each section is a dictionary of its own under the section's name, at the top level of the
    // file.
    EXPECT_TRUE(*whole->find("Plug-In.com.quillmere.voxtrel.driver")->find("channels") == fnd::Value(4));
}

TEST_F(FileStorageTest, MissingOrUnreadableFileReadsEmpty) {
    asp::FileStorage missing(folder_ / "none.plist", "section");
    EXPECT_FALSE(missing.read("channels"));
    std::ofstream(folder_ / "garbage.plist") << "not a property list";
    asp::FileStorage garbage(folder_ / "garbage.plist", "section");
    EXPECT_FALSE(garbage.read("channels"));
    // A property list has no form for null, so the write is refused.
    EXPECT_FALSE(missing.write("null", fnd::Value()));
}

}  // namespace

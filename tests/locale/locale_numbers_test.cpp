// Files and archives keep their numbers under a comma-decimal locale. A Qt application object
// is made first, as the application makes it: it sets the process locale from the environment
// (de_DE.UTF-8 here), after which the C library writes and reads "0,5" for 0.5.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "tests/support/ArchiveClassNames.h"
#include "tests/support/ScopedAppState.h"

namespace fs = std::filesystem;

namespace {

// Checks that fractions survive writing and reading of preset files, the settings file and keyed
// archives while the numeric locale uses a decimal comma. The suite builds one application object
// under a German environment, and each test then gets its own temporary data folder. One test
// writes under one locale and reads under the other, one inspects the written bytes, and one loads
// a hand-written file. The helpers supply and check the same fractional values for all of them.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Switches the numeric locale; false when the locale is not there.
bool useNumericLocale(const char* name) { return std::setlocale(LC_NUMERIC, name) != nullptr; }

// The fractions 0.75, 12.5 and 0.5 are exact in binary, so they can be compared with plain
// equality after a round trip. A reader that stops at the wrong decimal sign would turn 0.75 into
// 0 and 12.5 into 12, which the checks notice.
std::shared_ptr<PresetStruct> presetWithFractions() {
    auto preset = PresetStruct::initWithID("id", "Fractions");
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    stage->pluginName = "Gain";
    stage->sliderVal = 0.75f;
    stage->topLeftCorner = {12.5, 0.5};
    preset->plugins.push_back(stage);
    return preset;
}

void expectFractions(const PluginSettings& stage) {
    EXPECT_EQ(stage.sliderVal, 0.75f);
    EXPECT_EQ(stage.topLeftCorner, (fnd::Point{12.5, 0.5}));
}

}  // namespace

class CommaDecimalLocale : public ::testing::Test {
protected:
    // Qt keeps references to argc and argv for as long as the application object lives, so they
    // are static rather than locals of this function.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "locale_tests";
        static char* argv[] = {name, nullptr};
        // Must come before the application object is made, because its constructor reads the
        // locale from the environment. LC_ALL overrides LANG and the other LC_ variables.
        setenv("LC_ALL", kCommaLocale, 1);
        app_ = new QCoreApplication(argc, argv);
        vxtest::installArchiveClassNames();
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    void SetUp() override {
        // The application object took the locale from the environment.
        const std::string point = std::localeconv()->decimal_point;
        // Without a decimal comma the tests would pass and prove nothing, so a missing locale
        // fails here and the test body does not run.
        ASSERT_EQ(point, ",") << kCommaLocale << " is not available (LOCPATH="
                              << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "unset") << ")";
        // mkdtemp replaces the Xs in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/vx-locale-XXXXXX";
        root_ = mkdtemp(pattern);
        // Set before the reset and the folder creation below, so that both happen with the new
        // root in place.
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        resetDataFolderValuesForTesting();
        createDataDirectory(presetsFolderPath());
        createDataDirectory(supportFolderName() + "/Settings");
    }
    void TearDown() override {
        // A test can stop early while "C" is in force, and the next SetUp insists on a comma.
        useNumericLocale(kCommaLocale);
        resetDataFolderValuesForTesting();
        fs::remove_all(root_);
    }

    fs::path presetFile(const std::string& name) const { return fs::path(libraryPath()) / presetsFolderPath() / (name + ".plist"); }

    static QCoreApplication* app_;
    fnd::ScopedTestMainQueue mainQueue_;
    vxtest::ScopedAppState appState_{vxtest::atLaunch};
    fs::path root_;
};

QCoreApplication* CommaDecimalLocale::app_ = nullptr;

// Each row writes under one locale and reads under the other, both ways round.
TEST_F(CommaDecimalLocale, RoundTripsKeepFractionsWhateverTheLocale) {
    // Writing and reading are separate steps so that the locale can change between them. Both
    // return void, as ASSERT macros require, and a failed ASSERT leaves only the lambda, not the
    // loop.
    struct Row {
        const char* what;
        std::function<void()> write;
        std::function<void()> readAndCheck;
    };
    // Carries the bytes from the archive row's write step to its read step; the other rows pass
    // their data through files.
    std::optional<fnd::Data> archive;
    const Row rows[] = {
        {"preset file", [] { ASSERT_TRUE(storePresetFile(presetWithFractions(), presetsFolderPath())); },
         [] {
             const auto presets = loadPresetsFromFolder();
             ASSERT_EQ(presets.size(), 1u);
             ASSERT_EQ(presets[0]->plugins.size(), 1u);
             expectFractions(*presets[0]->plugins[0]);
         }},
        {"settings file",
         [] {
             sharedDefaults().defaults = {{"secPerSilence", 0.5},
                                          {"Interface Width", 212.25},
                                          {"deviceVolumeSettings", fnd::Dictionary{{"usb", 0.75}}}};
             writeDefaultsFile();
             // Empties the store in memory, so the values compared next have to come from the
             // file.
             sharedDefaults().defaults.clear();
         },
         [] {
             const auto read = readDefaultsFile();
             ASSERT_TRUE(read);
             EXPECT_EQ(*read, (fnd::Dictionary{{"secPerSilence", 0.5},
                                               {"Interface Width", 212.25},
                                               {"deviceVolumeSettings", fnd::Dictionary{{"usb", 0.75}}}}));
         }},
        {"keyed archive",
         [&] {
             archive = fnd::KeyedArchiver::archivedData(
                 fnd::Object::Array{fnd::Object(presetWithFractions()->plugins[0]), fnd::Rect{0.5, 1.25, 640.5, 2.75}});
             ASSERT_TRUE(archive);
         },
         [&] {
             const auto root = fnd::KeyedUnarchiver::unarchiveObject(*archive);
             ASSERT_TRUE(root && root->array() && root->array()->size() == 2u);
             const auto stage = (*root->array())[0].as<PluginSettings>();
             ASSERT_TRUE(stage);
             expectFractions(*stage);
             ASSERT_TRUE((*root->array())[1].rect());
             EXPECT_EQ(*(*root->array())[1].rect(), (fnd::Rect{0.5, 1.25, 640.5, 2.75}));
         }},
    };
    // Writing and reading under the same comma locale could hide a mistake, since "0,75" would be
    // read back as 0.75. Crossed over, "0,75" read under "C" gives 0, and so does "0.75" read with
    // a decimal comma.
    const std::pair<const char*, const char*> orders[] = {{kCommaLocale, "C"}, {"C", kCommaLocale}};
    for (const auto& [writeLocale, readLocale] : orders) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << ": written under " << writeLocale << ", read under " << readLocale);
            // Clears the preset of the previous pass, which could otherwise satisfy the read even
            // if this pass wrote nothing.
            fs::remove_all(fs::path(libraryPath()) / presetsFolderPath());
            createDataDirectory(presetsFolderPath());
            ASSERT_TRUE(useNumericLocale(writeLocale));
            row.write();
            ASSERT_TRUE(useNumericLocale(readLocale));
            row.readAndCheck();
        }
    }
}

TEST_F(CommaDecimalLocale, WrittenNumbersUseAPoint) {
    ASSERT_TRUE(storePresetFile(presetWithFractions(), presetsFolderPath()));
    const auto bytes = fnd::readFile(presetFile("Fractions"));
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    EXPECT_NE(text.find("<real>0.75</real>"), std::string::npos);
    EXPECT_NE(text.find("<real>12.5</real>"), std::string::npos);
    // Holds for the whole file, so the test preset must not contain a comma in any name or text.
    EXPECT_EQ(text.find(','), std::string::npos);
    // The comma already separates the numbers here, so a decimal comma would make the string
    // ambiguous.
    EXPECT_EQ(fnd::stringFromRect({0.5, 1.25, 640.5, 2.75}), "{{0.5, 1.25}, {640.5, 2.75}}");
}

// A file from a run under the C locale reads unchanged here.
TEST_F(CommaDecimalLocale, AFileWrittenUnderCReadsUnchanged) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // presets are loaded.
    std::ofstream(presetFile("Written Under C"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>File Version</key>\n\t<integer>7</integer>\n"
           "\t<key>Options</key>\n\t<dict/>\n"
           "\t<key>Plugins</key>\n\t<dict>\n\t\t<key>Plugin 0</key>\n\t\t<dict>\n"
           "\t\t\t<key>pluginID</key>\n\t\t\t<string>gain-1</string>\n"
           "\t\t\t<key>pluginName</key>\n\t\t\t<string>Gain</string>\n"
           "\t\t\t<key>sliderVal</key>\n\t\t\t<real>0.75</real>\n"
           "\t\t\t<key>vXPWindowPosition</key>\n\t\t\t<dict>\n"
           "\t\t\t\t<key>X</key>\n\t\t\t\t<real>12.5</real>\n\t\t\t\t<key>Y</key>\n\t\t\t\t<real>0.5</real>\n"
           "\t\t\t</dict>\n\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n";
    const auto presets = loadPresetsFromFolder();
    ASSERT_EQ(presets.size(), 1u);
    ASSERT_EQ(presets[0]->plugins.size(), 1u);
    expectFractions(*presets[0]->plugins[0]);

    // Covers the string form of a point, where the comma is a separator and the point a decimal
    // sign, still under the comma locale.
    const auto point = fnd::pointFromString("{12.5, 0.5}");
    ASSERT_TRUE(point);
    EXPECT_EQ(*point, (fnd::Point{12.5, 0.5}));
}

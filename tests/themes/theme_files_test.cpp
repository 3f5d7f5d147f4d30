/*
 * Saves and loads themes as real plist files and checks which files count as themes, which file a
 * save goes to and what remains after an interrupted save. Two shared pieces of state drive a
 * save: currentTheme() is the content and the "Theme" default picks the file name, so both are
 * arranged before storing. loadThemes() then reads the folder back as a map from name to
 * dictionary. The last test takes the longer route through saveDefaults(), after
 * installThemeServices() has been called.
 */
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "model/SettingsLoading.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Files.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeServices.h"
#include "themes/ThemeTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Only names the folder. A test has to create it or let a store do so, and its absence is a case
// of its own.
fs::path themesFolder() { return fs::path(libraryPath()) / supportFolderName() / "Themes"; }

fnd::Dictionary sampleTheme() {
    return {{"Main Menu Backing: Colour", fnd::Value(fnd::Dictionary{{"R", 0.1}, {"G", 0.2}, {"B", 0.3}, {"A", 1.0}})},
            {"Element Sizes", fnd::Value(fnd::Dictionary{{"Padding Percentage", 120.0}})},
            {"Element Options", fnd::Value(fnd::Dictionary{{"Show Header", false}})}};
}

// ASSERT_EQ in a helper leaves only the helper: a failed write is recorded, but the calling test
// runs on.
void writeText(const fs::path& path, const std::string& text) { ASSERT_EQ(fnd::writeFileAtomically(path, text), std::nullopt); }

// Every path under the folder.
std::set<fs::path> tree(const fs::path& folder) {
    std::set<fs::path> paths;
    // Only paths are collected, so comparing two results shows files added or removed but not
    // changed contents.
    for (const auto& item : fs::recursive_directory_iterator(folder)) paths.insert(item.path());
    return paths;
}

}  // namespace

TEST_F(ThemeTest, LoadThemesKeepsOnlyDictionaryFilesAndStripsEveryPlistFromTheName) {
    EXPECT_TRUE(loadThemes().empty());  // no Themes folder yet

    const fs::path folder = themesFolder();
    // A directory whose name ends like a theme file, so the name alone must not be enough.
    fs::create_directories(folder / "Folder.plist");
    const auto dark = fnd::writeXMLPropertyList(fnd::Value(sampleTheme()));
    ASSERT_TRUE(dark);
    writeText(folder / "Dark.plist", *dark);
    writeText(folder / "Old.plist.plist", *fnd::writeXMLPropertyList(fnd::Value(fnd::Dictionary{{"A", 1}})));
    writeText(folder / "notes.txt", "shopping list\n");
    writeText(folder / "Broken.plist", dark->substr(0, dark->size() / 2));
    writeText(folder / "List.plist", *fnd::writeXMLPropertyList(fnd::Value(fnd::Array{1, 2})));
    // The contents are a valid theme, so only the file's name can keep it out.
    writeText(folder / ".vxwrite-Ab12Cd", *dark);  // left by a crash mid-save
    ASSERT_EQ(mkfifo((folder / "Pipe.plist").c_str(), 0600), 0);  // would block a plain read

    const auto themes = loadThemes();
    // Two of the eight entries in the folder are themes.
    ASSERT_EQ(themes.size(), 2u);
    EXPECT_EQ(themes.at("Dark"), sampleTheme());
    EXPECT_EQ(themes.at("Old"), (fnd::Dictionary{{"A", 1}}));
}

TEST_F(ThemeTest, StoreWritesTheNamedThemeAtomicallyAndLoadsBackEqual) {
    currentTheme() = sampleTheme();
    colourForKey("Warning Glyph: Colour");  // the red entry reaches the file too
    storeCurrentTheme();  // "Theme" unset: Modern
    ASSERT_TRUE(fs::is_regular_file(themesFolder() / "Modern.plist"));
    EXPECT_EQ(loadThemes(), (std::map<std::string, fnd::Dictionary>{{"Modern", currentTheme()}}));

    sharedDefaults().defaults["Theme"] = "Night Mode";
    storeCurrentTheme();
    EXPECT_EQ(loadThemes().at("Night Mode"), currentTheme());

    // A crash between writing and renaming leaves the old file whole.
    const fnd::Dictionary before = currentTheme();
    currentTheme()["Dotted Line: Colour"] = redEntry();
    // Returning false from the hook stops the save before the rename. The hook is global, so it is
    // removed right after this one store.
    fnd::setAtomicWriteInterruptHook([](const fs::path&) { return false; });
    storeCurrentTheme();
    fnd::setAtomicWriteInterruptHook(nullptr);
    EXPECT_EQ(loadThemes().at("Night Mode"), before);
}

TEST_F(ThemeTest, AThemeNameNeverLeadsOutOfTheThemesFolder) {
    currentTheme() = sampleTheme();
    // Created beforehand, or a store that merely made the folder would look like a change in the
    // tree.
    fs::create_directories(themesFolder());
    const auto library = fs::path(libraryPath());
    const auto before = tree(library);
    // "../Escaped" would land elsewhere in the library and show up in the tree. The longer path
    // climbs out of the library altogether, so it has its own check below. The NUL name is given
    // its length of 8, since it would otherwise shrink to the harmless "nul".
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("../Escaped"),
                                   std::string("../../../vx-theme-escape"), std::string("a/b"),
                                   std::string("nul\0here", 8)}) {
        SCOPED_TRACE(name);
        sharedDefaults().defaults["Theme"] = name;
        storeCurrentTheme();
        EXPECT_EQ(tree(library), before);
        EXPECT_FALSE(fs::exists(library.parent_path() / "vx-theme-escape.plist"));
    }
}

TEST_F(ThemeTest, SavingTheSettingsStoresTheWidthAndTheThemeOnceInstalled) {
    makeCurrent("p1");
    currentTheme() = sampleTheme();
    // 5000 is above the range, so 800 is expected both in the stored value and in the file.
    sharedDefaults().defaults["Interface Width"] = 5000;  // clamped by the window's range
    sharedDefaults().defaults["Theme"] = "Mine";

    installThemeServices();
    saveDefaults();
    EXPECT_EQ(stored("Interface Width"), fnd::Value(800));
    EXPECT_EQ(loadThemes().at("Mine"), sampleTheme());
    const auto file = readDefaultsFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->at("Interface Width"), fnd::Value(800));
}

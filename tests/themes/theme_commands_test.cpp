// The delegate's theme commands: saving the current theme under a typed name, deleting it,
// and the name prompt and alert they show.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "model/AppValues.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "tests/support/ScriptedNamePromptPresenter.h"
#include "platform/foundation/Files.h"
#include "themes/Globals.h"
#include "themes/ThemeCommands.h"
#include "themes/ThemeEditorTestSupport.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeModifierWindow.h"

namespace fs = std::filesystem;

namespace {

void writeTheme(const fs::path& path, const fnd::Dictionary& theme) {
    fs::create_directories(path.parent_path());
    // A failed ASSERT returns from this helper only, so the calling test would carry on without
    // the file.
    ASSERT_EQ(fnd::writeFileAtomically(path, *fnd::writeXMLPropertyList(fnd::Value(theme))), std::nullopt);
}

// Every file under the folder with its bytes.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
    // Ordered by path, so two snapshots compare equal whatever order the folder was walked in. A
    // missing folder gives an empty map.
    std::map<fs::path, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        const auto bytes = fnd::readFile(item.path());
        // An unreadable file keeps its place in the map, so it is not mistaken for one that was
        // removed.
        files[item.path()] = bytes ? std::string(bytes->begin(), bytes->end()) : "(unreadable)";
    }
    return files;
}

}  // namespace

// Starts each test with two theme files, Dusk selected, and an edited copy of Dusk in memory.
// Because the copy differs from its file, a test can tell whether a command wrote the theme,
// reloaded it or left both alone.
class ThemeCommandsTest : public ThemeEditorTest {
protected:
    void SetUp() override {
        ThemeEditorTest::SetUp();
        commands = std::make_unique<ThemeCommands>();
        onDisk = smallTheme();
        writeTheme(themesFolderPath() / "Dusk.plist", onDisk);
        writeTheme(themesFolderPath() / "Modern.plist", modern());
        sharedDefaults().defaults["Theme"] = "Dusk";
        // The edited theme in memory differs from its file.
        currentTheme() = onDisk;
        currentTheme()["Main Menu Backing: Colour"] = entry(0.9, 0.9, 0.9, 1.0);
        windowDrawn();
    }
    void TearDown() override {
        // The commands and the editor panel they hold go before the base fixture takes down what
        // it set up.
        commands.reset();
        ThemeEditorTest::TearDown();
    }

    static fnd::Dictionary modern() { return {{"Modern Only: Colour", entry(0.0, 0.0, 1.0, 1.0)}}; }
    bool editorVisible() const { return commands->ThemeModificationPanel->isVisible(); }

    std::shared_ptr<appkit::ScriptedNamePromptPresenter> prompt = std::make_shared<appkit::ScriptedNamePromptPresenter>();
    // Members are built in the order they are declared, so each presenter exists before the scope
    // that takes it, and both scopes are in place before SetUp makes the commands.
    appkit::ScopedNamePromptPresenter promptScope{prompt};
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();
    appkit::ScopedAlertPresenter alertScope{alerts};
    std::unique_ptr<ThemeCommands> commands;
    fnd::Dictionary onDisk;
};

TEST_F(ThemeCommandsTest, ANewNameStoresTheEditedThemeUnderBothNamesAndReopensTheEditorHalfASecondLater) {
    makeCurrent("p1");  // settings reach the engine only with a real preset current
    commands->createNewTheme();
    ASSERT_EQ(prompt->shown().size(), 1u);
    EXPECT_EQ(prompt->shown()[0].prompt, (appkit::NamePrompt{themesFolderPath().string(), false}));
    QWidget* window = commands->saveWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(prompt->shown()[0].window, window);
    // The save window floats, as wide as the prompt and 22 points high, and stays off the screen:
    // the prompt is a dialog of its own.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->size(), QSize(420, 22));

    // Only the growth from here on counts, as earlier steps may have synced already.
    const int syncsBefore = syncs;
    ASSERT_TRUE(prompt->respond(appkit::kModalResponseOK, "Night Sky"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored("Theme"), fnd::Value("Night Sky"));
    EXPECT_GT(syncs, syncsBefore);
    const auto themes = loadThemes();
    // SetUp wrote the unedited theme to Dusk.plist, so this equality shows that the edits were
    // saved under the old name too, not just under the new one.
    EXPECT_EQ(themes.at("Dusk"), currentTheme());
    EXPECT_EQ(themes.at("Night Sky"), currentTheme());
    EXPECT_EQ(themes.at("Modern"), modern());
    EXPECT_TRUE(themeEditorIsOpen());

    // The editor already counts as open while its panel is still hidden. 0.4 stops short of the
    // half second and the further 0.1 completes it.
    mainQueue.advance(0.4);
    EXPECT_FALSE(editorVisible());
    mainQueue.advance(0.1);
    EXPECT_TRUE(editorVisible());
    EXPECT_EQ(commands->ThemeModificationTable->themeKeys.size(), 10u);  // 2 colours + 8 elements
}

TEST_F(ThemeCommandsTest, SavingUnderTheCurrentNameWritesThatFileOnly) {
    commands->createNewTheme();
    ASSERT_TRUE(prompt->respond(appkit::kModalResponseOK, "Dusk"));
    EXPECT_EQ(stored("Theme"), fnd::Value("Dusk"));
    // Comparing the whole map also shows that no third file appeared and that Modern kept its own
    // contents.
    EXPECT_EQ(loadThemes(), (std::map<std::string, fnd::Dictionary>{{"Dusk", currentTheme()}, {"Modern", modern()}}));

    // The name of another theme replaces that theme's file.
    commands->createNewTheme();
    ASSERT_TRUE(prompt->respond(appkit::kModalResponseOK, "Modern"));
    EXPECT_EQ(loadThemes().at("Modern"), currentTheme());
    EXPECT_EQ(stored("Theme"), fnd::Value("Modern"));
}

TEST_F(ThemeCommandsTest, CancelAnEmptyNameOrOneThatIsNoFileNameChangeNothing) {
    const fs::path library = libraryPath();
    const auto before = snapshot(library);
    const fnd::Dictionary edited = currentTheme();
    // The last name is given its length, 3 + 1 + 4 = 8, so that the NUL and the text after it are
    // kept; without it the string would end at "nul", which holds nothing to refuse.
    const std::vector<std::pair<appkit::ModalResponse, std::string>> answers = {
        {appkit::kModalResponseCancel, "Typed Then Cancelled"},
        {appkit::kModalResponseOK, ""},
        {appkit::kModalResponseOK, "."},
        {appkit::kModalResponseOK, ".."},
        {appkit::kModalResponseOK, "a/b"},
        {appkit::kModalResponseOK, "../x"},
        {appkit::kModalResponseOK, std::string("nul\0here", 8)}};
    for (const auto& [response, name] : answers) {
        SCOPED_TRACE(name);
        commands->createNewTheme();
        ASSERT_TRUE(prompt->respond(response, name));
        EXPECT_FALSE(commands->saveWindow->isVisible());
        // Well past the half second after which a successful save shows the editor, so a reopening
        // wrongly scheduled would be seen below.
        mainQueue.advance(1.0);
        EXPECT_EQ(snapshot(library), before);
        // The snapshot covers only what lies under the library folder, so a file written beside
        // that folder has to be looked for separately.
        EXPECT_FALSE(fs::exists(library.parent_path() / "x.plist"));
        EXPECT_EQ(stored("Theme"), fnd::Value("Dusk"));
        EXPECT_EQ(currentTheme(), edited);
        EXPECT_FALSE(themeEditorIsOpen());
        EXPECT_FALSE(editorVisible());
    }
}

TEST_F(ThemeCommandsTest, DeleteAsksFirstAndOnlyDeleteRemovesTheFileAndReturnsToModern) {
    const fnd::Dictionary edited = currentTheme();
    // The answer is set before the command, because the alert is shown and answered while
    // deleteTheme runs. The first button is Cancel and the second Delete, as the list of buttons
    // below confirms.
    alerts->answer(appkit::kAlertFirstButtonReturn);
    commands->deleteTheme();
    ASSERT_EQ(alerts->shown().size(), 1u);
    const appkit::Alert asked = alerts->shown()[0];
    EXPECT_EQ(asked.messageText, "Are you sure you wan't to delete: Dusk");
    EXPECT_EQ(asked.informativeText, "This action cannot be undone!");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Cancel", "Delete"}));  // Cancel is the default
    EXPECT_EQ(asked.style, appkit::AlertStyle::Critical);
    EXPECT_TRUE(fs::exists(themesFolderPath() / "Dusk.plist"));
    EXPECT_EQ(stored("Theme"), fnd::Value("Dusk"));
    EXPECT_EQ(currentTheme(), edited);
    EXPECT_TRUE(take().empty());

    alerts->answer(appkit::kAlertSecondButtonReturn);
    commands->deleteTheme();
    EXPECT_FALSE(fs::exists(themesFolderPath() / "Dusk.plist"));
    EXPECT_EQ(stored("Theme"), fnd::Value("Modern"));
    // The theme in memory now comes from Modern's file, so the unsaved edits to Dusk are gone
    // along with its file.
    EXPECT_EQ(currentTheme(), modern());
    EXPECT_EQ(take(), std::vector<std::string>{"reloadMainMenu"});
}

TEST_F(ThemeCommandsTest, AFailedRemovalKeepsTheSettingAndTheTheme) {
    const fnd::Dictionary edited = currentTheme();
    const fs::path library = libraryPath();
    // A theme without a file, and names that would lead out of the Themes folder.
    writeTheme(library / "x.plist", modern());
    // Ghost is a usable name with no file behind it. "../../x" leads from the Themes folder to the
    // x.plist written above, so a removal that followed the path would show up in the snapshot.
    for (const std::string& name : {std::string("Ghost"), std::string("../../x"), std::string("..")}) {
        SCOPED_TRACE(name);
        sharedDefaults().defaults["Theme"] = name;
        // Taken in each round after x.plist exists, so that file is among those that must survive.
        const auto before = snapshot(library);
        alerts->answer(appkit::kAlertSecondButtonReturn);
        commands->deleteTheme();
        EXPECT_EQ(snapshot(library), before);
        EXPECT_EQ(stored("Theme"), fnd::Value(name));
        // A failed removal must not fall through to the switch to Modern, which would throw away
        // the edits in memory.
        EXPECT_EQ(currentTheme(), edited);
        EXPECT_TRUE(take().empty());
    }
}

TEST_F(ThemeCommandsTest, DeletingModernWithTheSettingUnsetLeavesAnEmptyTheme) {
    sharedDefaults().defaults.erase("Theme");
    // Drawn again without the setting, so the window's theme already goes by the default name,
    // Modern, and the deletion brings it no new one.
    windowDrawn();
    alerts->answer(appkit::kAlertSecondButtonReturn);
    commands->deleteTheme();
    EXPECT_EQ(alerts->shown().at(0).messageText, "Are you sure you wan't to delete: Modern");
    EXPECT_FALSE(fs::exists(themesFolderPath() / "Modern.plist"));
    // The deletion writes the name out even though the setting was unset before.
    EXPECT_EQ(stored("Theme"), fnd::Value("Modern"));
    // The theme to return to is the one just deleted, so there is no file left to load it from.
    EXPECT_TRUE(currentTheme().empty());
    // The refresh that follows is not forced, and the window's theme keeps its name: nothing is
    // rebuilt.
    EXPECT_TRUE(take().empty());
}

// The presets container's header: the import/export menu (importing preset files, exporting
// every preset, deleting every preset) and the add button's naming row, with the main window
// built as start-up builds it, real preset files in a fresh presets folder and an in-process
// engine stand-in.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "buttons/MainOutputButton.h"
#include "devices/PresetSwitching.h"
#include "engine/EngineIPC.h"
#include "model/AppValues.h"
#include "model/Identifiers.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SharedEngineGUI.h"
#include "model/SubGraph.h"
#include "window/ChainRebuild.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/ScrollView.h"
#include "platform/foundation/Process.h"
#include "shell/vxModelController.h"
#include "tests/support/ScriptedPanelPresenter.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr std::uint64_t kAlphaKey = 18;  // the 1 key
const std::uint64_t kAlphaModifiers = appkit::kEventModifierFlagCommand | appkit::kEventModifierFlagOption;

class PresetsContainer : public ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        // As the engine link switches: the current preset changes only when the engine answers.
        switchToAction() = [this](const std::shared_ptr<PresetStruct>& p, bool notice, bool keep) {
            switches.push_back(p->name + (notice ? " notice" : "") + (keep ? " keep" : ""));
        };
        // First holds the plug-in stage Alpha, whose key is bound; Second is current.
        auto first = PresetStruct::initWithID("first", "First");
        alpha = PluginSettings::initWithEnabled(true, std::nullopt);
        alpha->pluginName = "Alpha";
        alpha->shortcuts->mainButtonKeyCode = kAlphaKey;
        alpha->shortcuts->mainButtonModifier = kAlphaModifiers;
        shortcutManager().addShortcuts(*alpha->shortcuts, first->id);
        first->plugins.push_back(alpha);
        auto second = PresetStruct::initWithID("second", "Second");
        second->position = 1;
        for (const auto& p : {first, second}) storePresetToDisk(p, presetsFolderPath());
        shortcutManager().notifications.clear();
        globalPresets() = loadPresetsFromFolder();
        currentPreset() = preset("Second");
        currentPresetID() = currentPreset()->id;
        makeWindow();
        layOut();
        modelController().refresh(true);
        switches.clear();
    }
    void TearDown() override {
        switchToAction() = {};
        ContainerTest::TearDown();
    }

    PresetContainer& container() { return *window().presetsContainer; }
    static std::shared_ptr<PresetStruct> preset(const std::string& name) {
        for (const auto& p : globalPresets())
            if (p->name == name) return p;
        return nullptr;
    }
    static Names listed() {
        Names names;
        for (const auto& p : globalPresets()) names.push_back(p->name);
        return names;
    }
    static fs::path presetsFolder() { return fs::path(libraryPath()) / presetsFolderPath(); }
    // The base names of the files in a folder, sorted.
    static Names files(const fs::path& folder) {
        Names names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().stem().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The accessible names of the presets table's rows, top to bottom.
    Names rowNames() {
        Names names;
        for (const auto& row : container().tableView->tableButtons())
            if (auto* shown = chainRow(row.get())) names.push_back(shown->accessibilityLabel());
        return names;
    }
    std::shared_ptr<PresetButton> namingRow() {
        for (const auto& row : container().tableView->tableButtons())
            if (row->isNamingNewPreset()) return std::dynamic_pointer_cast<PresetButton>(row);
        return nullptr;
    }
    // The import/export menu as it shows now, the chosen item's action sent.
    appkit::RenderedMenu openMenu(Names choice = {}) {
        if (choice.empty()) {
            menus->dismiss();
        } else {
            menus->choose(std::move(choice));
        }
        QTest::mouseClick(container().importExport, Qt::LeftButton);
        main.pump();
        return menus->shown().back().rendered;
    }
    // A file in a folder outside the data folder.
    fs::path elsewhere(const std::string& relative, const std::string& bytes) {
        const fs::path path = fs::path(libraryPath()).parent_path() / "Downloads" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A preset file as another installation wrote it.
    fs::path exported(const std::string& relative, bool launchPreset = false) {
        auto made = PresetStruct::initWithID("made-" + relative, "Made");
        made->isLaunchPreset = launchPreset;
        const fs::path folder = fs::path(libraryPath()).parent_path() / "Made";
        fs::create_directories(folder);
        storePresetToDisk(made, fnd::fileURLString({folder.string()}));
        std::ifstream in(folder / "Made.plist", std::ios::binary);
        return elsewhere(relative, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    void chooseFiles(const std::vector<fs::path>& paths) {
        appkit::PanelAnswer answer{appkit::kModalResponseOK, {}, std::nullopt};
        for (const auto& path : paths) answer.chosen.push_back({path.string()});
        panels->answer(std::move(answer));
    }
    QLineEdit* editorOf(PresetButton& row) { return row.titleTextField()->findChild<QLineEdit*>(); }
    // "+", then the naming row's field takes the keyboard (two short steps on the clock).
    std::shared_ptr<PresetButton> startNaming() {
        container().perfomAction(nullptr);
        main.advance(0.02);
        main.advance(0.02);
        return namingRow();
    }
    // The name typed into the naming row, then Return.
    void name(PresetButton& row, const char* typed) {
        QTest::keyClicks(editorOf(row), typed);
        QTest::keyClick(editorOf(row), Qt::Key_Return);
        main.pump();
    }

    std::shared_ptr<appkit::ScriptedPanelPresenter> panels = std::make_shared<appkit::ScriptedPanelPresenter>();
    appkit::ScopedPanelPresenter panelSlot{panels};
    fnd::SpawnRecorder spawns;
    std::shared_ptr<PluginSettings> alpha;
    Names switches;
};

}  // namespace

TEST_F(PresetsContainer, TheHeaderCarriesTheImportExportButtonAndItsMenu) {
    auto& c = container();
    ASSERT_EQ(elementSize(ElementSize::fullWidth), 200);
    const appkit::Rect button = c.importExport->frame();
    EXPECT_EQ(button.width, 20);
    EXPECT_EQ(button.height, 5);
    EXPECT_EQ(button.x, appkit::rounded(c.subTitle->frame().x - 22));
    EXPECT_EQ(button.y, appkit::rounded(c.frame().height) - 10 - 3);
    ASSERT_TRUE(c.importExport->image() && c.importExport->alternateImage());
    EXPECT_EQ(c.importExport->accessibilityLabel(), "Preset Import / Export Menu");
    EXPECT_EQ(c.actionButton->accessibilityLabel(), "Add Presets");
    EXPECT_EQ(c.accessibleName(), "Presets Container");
    EXPECT_EQ(c.tableView->accessibleName(), "Presets");
    EXPECT_EQ(rowNames(), (Names{"Preset: First", "Preset: Second"}));

    // The menu shows over the button, its first item at the button's corner.
    const auto menu = openMenu();
    EXPECT_EQ(menu.titles(), (Names{"Import Preset/s", "Export All Presets", "Delete All Presets"}));
    EXPECT_EQ(menus->shown().back().view, c.importExport);
    EXPECT_EQ(menus->shown().back().location, QPointF(0, 0));
    EXPECT_EQ(menus->shown().back().positioningItem, c.importExportMenu->itemAtIndex(0));
}

// Export and delete act on presets the user has: with only the hidden fallback left (made with
// its name as id, or bearing that name) they show disabled; import never is.
TEST_F(PresetsContainer, ExportAndDeleteAreOfferedOnlyBesideTheFallback) {
    const auto enabled = [](const appkit::RenderedMenu& menu) {
        std::vector<bool> states;
        for (const auto& item : menu.items) states.push_back(item.enabled);
        return states;
    };
    EXPECT_EQ(enabled(openMenu()), (std::vector<bool>{true, true, true}));
    for (const auto& id : {std::string("Default Preset"), std::string("some-new-id")}) {
        SCOPED_TRACE(id);
        globalPresets() = {PresetStruct::initWithID(id, "Default Preset")};
        EXPECT_EQ(enabled(openMenu()), (std::vector<bool>{true, false, false}));
    }
}

// The chosen files join the list and the presets folder, none of them loaded; what cannot be
// imported is listed in one alert: a name taken by a stored preset or by a file imported before
// it, a file that is no property list, one without a chain, and a name that is no name.
TEST_F(PresetsContainer, ImportAddsTheNewPresetsAndListsTheRest) {
    const auto third = exported("Third.plist");
    const auto fourth = exported("Fourth.plist", true);
    chooseFiles({third, exported("First.plist"), fourth, elsewhere("broken.plist", "<?xml trunc"),
                 elsewhere("Empty.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"),
                 elsewhere(".plist", ""), exported("again/Third.plist")});
    openMenu({"Import Preset/s"});
    main.pump();

    ASSERT_EQ(panels->shown().size(), 1u);
    const auto& shown = panels->shown().front();
    EXPECT_TRUE(shown.openPanel && shown.allowsMultipleSelection);
    EXPECT_EQ(shown.prompt, "Import");
    EXPECT_EQ(shown.allowedFileTypes, Names{"plist"});

    EXPECT_EQ(listed(), (Names{"First", "Second", "Third", "Fourth"}));
    EXPECT_EQ(files(presetsFolder()), (Names{"First", "Fourth", "Second", "Third"}));
    EXPECT_EQ(preset("Third")->id, md5Hex("Third"));
    EXPECT_EQ(launchPresetName(), "Fourth");
    EXPECT_EQ(currentPreset()->name, "Second");
    EXPECT_TRUE(switches.empty()) << "imported presets are not loaded";
    EXPECT_EQ(rowNames(), (Names{"Preset: First", "Preset: Second", "Preset: Third", "Preset: Fourth"}));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "The following presets could not be imported.");
    EXPECT_EQ(alerts->shown()[0].informativeText, "First\nbroken\nEmpty\n.plist\nThird\n");
    EXPECT_EQ(container().failedImportDialog, "First\nbroken\nEmpty\n.plist\nThird\n");

    // A later import that rejects nothing says nothing; a cancelled one changes nothing.
    chooseFiles({exported("Fifth.plist")});
    openMenu({"Import Preset/s"});
    main.pump();
    panels->answer({});
    openMenu({"Import Preset/s"});
    main.pump();
    EXPECT_EQ(listed(), (Names{"First", "Second", "Third", "Fourth", "Fifth"}));
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(container().failedImportDialog, "");
}

// Every preset goes into the chosen folder, under its own name, and the folder opens; a file
// that cannot be written is listed in an alert.
TEST_F(PresetsContainer, ExportWritesEveryPresetIntoTheChosenFolderAndOpensIt) {
    const fs::path folder = fs::path(libraryPath()).parent_path() / "Export \u00e4 1";
    fs::create_directories(folder);
    const auto exportTo = [&](const fs::path& chosen) {
        panels->answer({appkit::kModalResponseOK, {{chosen.string()}}, fnd::FileURL{chosen.parent_path().string()}});
        openMenu({"Export All Presets"});
        main.pump();
    };
    globalPresets().push_back(PresetStruct::initWithID("Default Preset", "Default Preset"));
    exportTo(folder);
    ASSERT_EQ(panels->shown().size(), 1u);
    EXPECT_TRUE(panels->shown()[0].canChooseDirectories && panels->shown()[0].canCreateDirectories);
    EXPECT_EQ(panels->shown()[0].prompt, "Export");
    EXPECT_EQ(files(folder), (Names{"Default Preset", "First", "Second"}));
    EXPECT_EQ(spawns.spawned, (std::vector<std::vector<std::string>>{{"xdg-open", folder.string()}}));
    EXPECT_TRUE(alerts->shown().empty());

    // A file of the name that is not a preset is kept, and said.
    const fs::path other = fs::path(libraryPath()).parent_path() / "Other";
    fs::create_directories(other);
    std::ofstream(other / "First.plist") << "notes";
    exportTo(other);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "The following presets could not be exported.");
    EXPECT_EQ(alerts->shown()[0].informativeText, "First\n");
    EXPECT_EQ(spawns.spawned.size(), 2u);
}

TEST_F(PresetsContainer, DeleteAllLeavesTheFallbackLoadedOnlyAfterOK) {
    alerts->answer(appkit::kAlertFirstButtonReturn);
    openMenu({"Delete All Presets"});
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "Delete all presets");
    EXPECT_EQ(alerts->shown()[0].informativeText, "Are you sure you want to delete all of your presets?");
    EXPECT_EQ(listed(), (Names{"First", "Second"}));
    EXPECT_EQ(files(presetsFolder()), (Names{"First", "Second"}));

    alerts->answer(appkit::kAlertSecondButtonReturn);
    openMenu({"Delete All Presets"});
    main.pump();
    EXPECT_EQ(listed(), (Names{"Default Preset"}));
    EXPECT_EQ(files(presetsFolder()), (Names{"Default Preset"}));
    EXPECT_EQ(switches, (Names{"Default Preset notice"}));
    const auto names = rowNames();
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const auto& n) { return n.starts_with("Preset:"); }))
        << "the fallback has no row";
    const auto menu = openMenu();
    EXPECT_FALSE(menu.items[1].enabled);
    EXPECT_FALSE(menu.items[2].enabled);
}

// "+" opens one naming row at the end of the list; Escape takes it away again, and nothing is
// made.
TEST_F(PresetsContainer, TheAddButtonOpensOneNamingRowThatEscapeTakesAway) {
    auto& c = container();
    c.actionButton->performClick();
    c.actionButton->performClick();
    main.advance(0.02);
    main.advance(0.02);
    const auto rows = c.tableView->tableButtons();
    ASSERT_EQ(rows.size(), 3u);
    const auto row = namingRow();
    ASSERT_EQ(row, rows.back());
    EXPECT_TRUE(row->titleTextField()->doubleClickEditing);
    ASSERT_NE(editorOf(*row), nullptr);

    QTest::keyClick(editorOf(*row), Qt::Key_Escape);
    main.pump();
    EXPECT_EQ(namingRow(), nullptr);
    EXPECT_EQ(rowNames(), (Names{"Preset: First", "Preset: Second"}));
    EXPECT_EQ(listed(), (Names{"First", "Second"}));
    EXPECT_EQ(files(presetsFolder()), (Names{"First", "Second"}));
    EXPECT_TRUE(switches.empty());
}

// A name taken or unusable gets the row's refusal and makes nothing.
TEST_F(PresetsContainer, ARefusedNameMakesNoPreset) {
    for (const char* typed : {"First", "a/b"}) {
        SCOPED_TRACE(typed);
        const auto row = startNaming();
        ASSERT_NE(row, nullptr);
        this->name(*row, typed);
        main.advance(1.4);
        EXPECT_EQ(namingRow(), nullptr);
        EXPECT_EQ(listed(), (Names{"First", "Second"}));
        EXPECT_EQ(files(presetsFolder()), (Names{"First", "Second"}));
    }
}

// A named row becomes one new preset: the current preset's chain with its own storage ids and
// stage shortcut ids (keeping their keys), the next position, the engine's buffer size; stored
// and loaded, and its row stays.
TEST_F(PresetsContainer, NamingTheRowMakesOnePresetFromTheCurrentOne) {
    currentPreset() = preset("First");
    currentPresetID() = currentPreset()->id;
    globalBufferSize() = 128;
    const auto source = preset("First");
    const auto row = startNaming();
    ASSERT_NE(row, nullptr);
    name(*row, "Live Set");

    EXPECT_EQ(listed(), (Names{"First", "Second", "Live Set"}));
    const auto made = preset("Live Set");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id, row->associatedPresetID);
    EXPECT_EQ(made->position, 2);
    EXPECT_EQ(made->bufferSize, 128u);
    EXPECT_EQ(made->associatedOutputUID, source->associatedOutputUID);
    EXPECT_NE(made->storageID, source->storageID);
    ASSERT_EQ(made->plugins.size(), 1u);
    const auto& stage = made->plugins[0];
    EXPECT_EQ(stage->id, source->plugins[0]->id);
    EXPECT_EQ(stage->pluginName, "Alpha");
    EXPECT_NE(stage->subGraph->storageID, source->plugins[0]->subGraph->storageID);
    EXPECT_NE(stage->shortcuts->mainButtonID, source->plugins[0]->shortcuts->mainButtonID);
    const auto binding = shortcutManager().firstBinding(stage->shortcuts->mainButtonID);
    ASSERT_TRUE(binding && binding->shortcut);
    EXPECT_EQ(*binding->shortcut, KeyShortcut(kAlphaKey, kAlphaModifiers));
    ASSERT_TRUE(shortcutManager().firstBinding(source->plugins[0]->shortcuts->mainButtonID));

    EXPECT_EQ(files(presetsFolder()), (Names{"First", "Live Set", "Second"}));
    EXPECT_EQ(switches, (Names{"Live Set notice keep"}));
    EXPECT_EQ(namingRow(), nullptr);
    EXPECT_FALSE(row->finishedNamingCallback || row->cancelNamingCallback);
    EXPECT_EQ(rowNames(), (Names{"Preset: First", "Preset: Second", "Preset: Live Set"}));
    const auto rows = container().tableView->tableButtons();
    EXPECT_EQ(rows.back(), row) << "the naming row is the preset's row";
}

// Made from the fallback alone, the new preset takes its place: the fallback and its file go.
TEST_F(PresetsContainer, APresetMadeBesideTheFallbackAloneRemovesIt) {
    for (const auto& name : {"First", "Second"}) deletePresetFile(name);
    globalPresets().clear();
    const auto fallback = presetManager().presetForName("Default Preset");
    currentPreset() = fallback;
    currentPresetID() = fallback->id;
    modelController().refresh(true);
    ASSERT_EQ(files(presetsFolder()), (Names{"Default Preset"}));
    sharedEngineConnection()->presetLoaded = true;  // the engine plays the fallback

    const auto row = startNaming();
    ASSERT_NE(row, nullptr);
    name(*row, "Live Set");
    EXPECT_EQ(listed(), (Names{"Live Set"}));
    EXPECT_EQ(files(presetsFolder()), (Names{"Live Set"})) << "the fallback, still playing, is not written back";
    EXPECT_EQ(switches.back(), "Live Set notice keep");

    // The window draws before the engine answers, the fallback's chain still shown: drawing
    // brings the fallback back neither into the list nor into the folder.
    const auto effects = window().effectsTableView();
    rebuildTableFromPreset(currentPreset(), effects);
    ASSERT_FALSE(effects->containerButtons.empty());
    QtCustomButton* output = chainRow(effects->containerButtons.back().get());
    ASSERT_TRUE(dynamic_cast<MainOutputButton*>(output));
    output->setFrameSize(output->preferredSize());
    output->setUpContents();
    output->grab();
    EXPECT_EQ(listed(), (Names{"Live Set"}));
    EXPECT_EQ(files(presetsFolder()), (Names{"Live Set"}));
}

// In a list longer than the window shows, a row being named keeps its field and the keyboard
// however far the list scrolls and whatever reloads meanwhile: the new preset's row at the end
// of the list, named after scrolling down to it, and a listed preset renamed before scrolling
// away from it. Otherwise the half-typed name would be taken.
TEST_F(PresetsContainer, ARowBeingNamedKeepsTheKeyboardWhileTheListScrolls) {
    for (int i = 0; i < 300; ++i) {
        auto many = PresetStruct::initWithID("many-" + std::to_string(i), "Many " + std::to_string(i));
        many->position = 2 + i;
        globalPresets().push_back(many);
    }
    modelController().refresh(true);
    auto& c = container();
    ASSERT_TRUE(c.tableHeightLimit);
    appkit::ScrollView& scroll = *c.tableScrollView;
    QApplication::setActiveWindow(&window());

    struct Case {
        const char* what;
        bool newRow;
        std::string name;
    };
    for (const Case& at : {Case{"a new preset", true, "Live Set"}, Case{"a rename of the first", false, "Studio Mix"}}) {
        SCOPED_TRACE(at.what);
        scroll.scrollToOffset(0);
        std::shared_ptr<PresetButton> row;
        if (at.newRow) {
            row = startNaming();
        } else {
            row = std::dynamic_pointer_cast<PresetButton>(c.tableView->tableButtons().front());
            row->titleTextField()->startEditing(row);
            main.advance(0.02);
            main.advance(0.02);
        }
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), editorOf(*row));
        QTest::keyClicks(editorOf(*row), QString::fromStdString(at.name.substr(0, 4)));
        scroll.scrollToOffset(scroll.maximumOffset());
        // The cells let go are deleted once the event is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        modelController().refresh(true);
        main.pump();
        EXPECT_EQ(QApplication::focusWidget(), editorOf(*row));
        QTest::keyClicks(editorOf(*row), QString::fromStdString(at.name.substr(4)));
        QTest::keyClick(editorOf(*row), Qt::Key_Return);
        main.pump();
        EXPECT_NE(preset(at.name), nullptr);
        EXPECT_EQ(preset(at.name.substr(0, 4)), nullptr);
    }
    EXPECT_EQ(preset("First"), nullptr);
    EXPECT_EQ(namingRow(), nullptr);
}

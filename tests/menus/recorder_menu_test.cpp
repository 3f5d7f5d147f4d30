// The recorder's settings menu: its items and ticks from the settings, the settings it stores,
// the save folder and the recordings folder, removal and the refusals while a recording runs,
// and the shortcut and MIDI items it shares with every stage menu. One test shows it with Qt.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <fstream>

#include "model/SettingsNeighbours.h"
#include "PresetMenuTestSupport.h"
#include "engine/DefaultsSync.h"
#include "menus/RecorderMenu.h"
#include "model/PluginSettings.h"
#include "platform/appkit/QtMenu.h"
#include "platform/foundation/Process.h"
#include "tests/support/ModifierFlags.h"

using namespace presetmenutest;

namespace {

using vxtest::kCommand;

// The current preset Alpha holds a gain stage and a recorder; the effects table shows a row for
// each, beside the presets table.
class RecorderMenuTest : public PresetMenuTest {
protected:
    RecorderMenuTest() {
        installDefaultsSync();
        for (const char* id : {"gain-1", "rec-1"}) {
            auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
            stage->id = id;
            stage->subType = std::string(id) == "rec-1" ? subButtonType::recorder : subButtonType::inputTrim;
            currentPreset()->plugins.push_back(stage);
            auto stageRow = std::make_shared<FakePresetRow>();
            stageRow->associatedPluginID = id;
            stageRow->associatedPluginStorageID = currentPreset()->storageID;
            stageRow->_title = id;
            // The stage's shortcut record names the id its bindings are filed under.
            if (!stage->shortcuts) stage->shortcuts = std::make_shared<ShortcutWrapper>(std::string());
            stage->shortcuts->mainButtonID = std::string(id) + "-shortcut";
            stageRow->id = stage->shortcuts->mainButtonID;
            effects->containerButtons.push_back(stageRow);
        }
        mainWindow.effects = effects;
        sharedEngineConnection()->presetLoaded = true;
        sharedEngineConnection()->setNumberOfRecorders(0);
    }
    ~RecorderMenuTest() override {
        sharedEngineConnection()->setNumberOfRecorders(0);
    }

    FakePresetRow& recorderRow() { return *asRow(effects->containerButtons.at(1)); }

    std::shared_ptr<RecorderMenu> newMenu() { return RecorderMenu::initWithPluginID("rec-1", currentPreset()->storageID); }
    appkit::RenderedMenu openMenu() {
        presenter->dismiss();
        newMenu()->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
        return presenter->shown().back().rendered;
    }
    std::shared_ptr<RecorderMenu> chooseIn(Titles path) {
        presenter->choose(std::move(path));
        auto menu = newMenu();
        menu->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
        mainQueue.pump();
        return menu;
    }

    std::optional<fnd::Value> setting(const std::string& key) { return sharedDefaults().value(key); }
    std::vector<std::string> stageIDs() {
        std::vector<std::string> ids;
        for (const auto& stage : currentPreset()->plugins) ids.push_back(stage->id);
        return ids;
    }

    std::shared_ptr<CustomTableView> effects = std::make_shared<CustomTableView>();
};

// The ticked titles of each settings submenu, and which of their items show.
struct Shown {
    Titles ticks;
    Titles visible;
};
Shown settingsShown(const appkit::RenderedMenu& menu) {
    Shown shown;
    for (const char* name : {"Format", "Sample Rate", "Bit Depth", "Bit Rate"}) {
        const auto* item = find(menu.items, {name});
        if (!item) continue;
        if (!item->hidden) shown.visible.push_back(name);
        for (const auto& title : ticked(item->submenu)) shown.ticks.push_back(title);
    }
    return shown;
}

}  // namespace

// With no settings: "Wav", "44100", "24" and "320 kbps" ticked; Bit Rate hidden. Items in order,
// every submenu in order, the menu titled for nobody to see.
TEST_F(RecorderMenuTest, ItemsAreInOrderWithTheDefaultsTicked) {
    const auto menu = openMenu();
    EXPECT_EQ(menu.title, "RecorderMenu");
    EXPECT_EQ(menu.titles(), (Titles{"Remove", "-", "Assign Shortcut", "Assign MIDI", "-", "Format", "Sample Rate",
                                     "Bit Depth", "Set Custom Save Location", "Show In Finder"}));
    const auto submenu = [&](const char* name) { return appkit::RenderedMenu{"", 0, find(menu.items, {name})->submenu}.titles(); };
    EXPECT_EQ(submenu("Format"), (Titles{"Wav", "AIFF", "m4a"}));
    EXPECT_EQ(submenu("Sample Rate"), (Titles{"44100", "48000", "88200", "96000", "176400", "192000"}));
    EXPECT_EQ(submenu("Bit Depth"), (Titles{"16", "24", "32"}));
    EXPECT_EQ(submenu("Bit Rate"), (Titles{"320 kbps", "256 kbps", "192 kbps"}));
    const auto shown = settingsShown(menu);
    EXPECT_EQ(shown.ticks, (Titles{"Wav", "44100", "24", "320 kbps"}));
    EXPECT_EQ(shown.visible, (Titles{"Format", "Sample Rate", "Bit Depth"}));
    for (const auto& item : menu.items) EXPECT_TRUE(item.separator || item.enabled) << item.title;
}

// Stored values, well- and ill-typed, and what the menu makes of them.
TEST_F(RecorderMenuTest, TicksAndVisibleSubmenusFollowTheSettings) {
    struct Case {
        const char* name;
        fnd::Dictionary settings;
        Titles ticks;
        Titles visible;
    };
    const Case cases[] = {
        {"aiff", {{"recordingFileType", kRecordingFileTypeAIFF}, {"recordingSampleRate", 176400u}, {"recordingBitDepth", 32u}},
         {"AIFF", "176400", "32", "320 kbps"}, {"Format", "Sample Rate", "Bit Depth"}},
        {"m4a", {{"recordingFileType", kRecordingFileTypeM4A}, {"recordingBitRate", 192u}, {"recordingBitDepth", 16u}},
         {"m4a", "44100", "16", "192 kbps"}, {"Format", "Bit Rate"}},
        {"unlisted and ill-typed",
         {{"recordingFileType", "AIFF"}, {"recordingSampleRate", 22050u}, {"recordingBitRate", 999u}, {"recordingBitDepth", "16"}},
         {"Wav", "44100", "24", "320 kbps"}, {"Format", "Sample Rate", "Bit Depth"}},
        {"fractional and negative", {{"recordingSampleRate", 48000.5}, {"recordingBitRate", -256}, {"recordingFileType", 7u}},
         {"Wav", "44100", "24", "320 kbps"}, {"Format", "Sample Rate", "Bit Depth"}},
        {"exact", {{"recordingSampleRate", 96000.0}, {"recordingBitRate", 256u}}, {"Wav", "96000", "24", "256 kbps"},
         {"Format", "Sample Rate", "Bit Depth"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sharedDefaults().defaults = c.settings;
        const auto shown = settingsShown(openMenu());
        EXPECT_EQ(shown.ticks, c.ticks);
        EXPECT_EQ(shown.visible, c.visible);
    }
}

// Every choice is stored under its key with sync, so the engine gets the settings at once; the
// next opening shows it.
TEST_F(RecorderMenuTest, ChoicesAreStoredWithSync) {
    struct Case {
        Titles path;
        const char* key;
        fnd::Value stored;
    };
    const Case cases[] = {
        {{"Format", "AIFF"}, "recordingFileType", kRecordingFileTypeAIFF},
        {{"Sample Rate", "176400"}, "recordingSampleRate", 176400u},
        {{"Bit Depth", "16"}, "recordingBitDepth", 16u},
        {{"Format", "m4a"}, "recordingFileType", kRecordingFileTypeM4A},
        {{"Bit Rate", "256 kbps"}, "recordingBitRate", 256u},
        {{"Format", "Wav"}, "recordingFileType", kRecordingFileTypeWAVE},
    };
    engineCalls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.back());
        chooseIn(c.path);
        EXPECT_EQ(setting(c.key), std::optional<fnd::Value>(c.stored));
        EXPECT_EQ(engineCalls(), Titles{"DefaultSettings.Update"});
        EXPECT_EQ(ticked(find(openMenu().items, {c.path[0]})->submenu), Titles{c.path[1]});
    }
    // After "m4a" the bit rate shows and the rate and depth do not.
    chooseIn({"Format", "m4a"});
    EXPECT_EQ(settingsShown(openMenu()).visible, (Titles{"Format", "Bit Rate"}));
}

// Titles that match nothing: an unknown format stores 'WAVE', an unknown rate 44100, and a bit
// depth or bit rate that is no number removes its key.
TEST_F(RecorderMenuTest, UnknownTitlesStoreTheDefaultsOrRemoveTheKey) {
    sharedDefaults().defaults = {{"recordingBitDepth", 16u}, {"recordingBitRate", 192u}};
    auto menu = newMenu();
    const auto titled = [](const char* title) { return std::make_shared<appkit::MenuItem>(title); };
    menu->setFileType(titled("FLAC"));
    menu->setSampleRate(titled("22050"));
    menu->setBitDepth(titled("24 bit"));
    menu->setBitRate(titled("fast kbps"));
    EXPECT_EQ(setting("recordingFileType"), std::optional<fnd::Value>(kRecordingFileTypeWAVE));
    EXPECT_EQ(setting("recordingSampleRate"), std::optional<fnd::Value>(44100u));
    EXPECT_EQ(setting("recordingBitDepth"), std::nullopt);
    EXPECT_EQ(setting("recordingBitRate"), std::nullopt);
    menu->setBitDepth(titled("4294967296"));  // one past the unsigned 32-bit range
    EXPECT_EQ(setting("recordingBitDepth"), std::nullopt);
}

// While a recording runs the settings cannot change and the stage cannot go; the shortcut and
// MIDI items and "Show In Finder" still work. The refusal is the only alert.
TEST_F(RecorderMenuTest, ARunningRecordingFreezesTheSettingsAndRefusesRemoval) {
    midi->addSource("Pad");
    sharedEngineConnection()->setNumberOfRecorders(1);
    const auto menu = openMenu();
    for (const char* name : {"Format", "Sample Rate", "Bit Depth", "Bit Rate"}) {
        for (const auto& item : find(menu.items, {name})->submenu) EXPECT_FALSE(item.enabled) << name << " " << item.title;
    }
    for (const char* name : {"Remove", "Assign Shortcut", "Assign MIDI", "Show In Finder", "Format"}) {
        EXPECT_TRUE(find(menu.items, {name})->enabled) << name;
    }
    EXPECT_FALSE(find(menu.items, {"Set Custom Save Location"})->enabled);
    chooseIn({"Format", "AIFF"});
    EXPECT_EQ(setting("recordingFileType"), std::nullopt);

    alerts->answer(appkit::kAlertFirstButtonReturn);
    chooseIn({"Remove"});
    const auto shownAlerts = alerts->shown();
    ASSERT_EQ(shownAlerts.size(), 1u);
    const auto& alert = shownAlerts[0];
    EXPECT_EQ(alert.messageText, "You need to stop the current recording session before removing this plugin.");
    EXPECT_EQ(alert.informativeText, std::nullopt);
    EXPECT_EQ(alert.buttons, Titles{"Cancel"});
    EXPECT_EQ(alert.style, appkit::AlertStyle::Critical);
    EXPECT_EQ(stageIDs(), (Titles{"gain-1", "rec-1"}));

    {
        fnd::SpawnRecorder spawns;
        chooseIn({"Show In Finder"});
        EXPECT_EQ(spawns.spawned.size(), 1u);
    }
    chooseIn({"Assign MIDI"});
    EXPECT_TRUE(recorderRow().canPulse);

    sharedEngineConnection()->setNumberOfRecorders(0);
    const auto afterwards = openMenu();
    for (const auto& item : find(afterwards.items, {"Bit Depth"})->submenu) EXPECT_TRUE(item.enabled) << item.title;
}

// Removal waits for the engine's first preset; then the stage leaves the current preset, its
// row stops following the menu, and its shortcut binding stays in the registry.
TEST_F(RecorderMenuTest, RemoveTakesTheStageOutOnceThePresetIsLoaded) {
    auto& row = recorderRow();
    shortcutManager().registerShortcutNotification(row.listener, std::make_shared<KeyShortcut>(12, kCommand), nullptr, "Alpha-id");
    sharedEngineConnection()->presetLoaded = false;
    chooseIn({"Remove"});
    EXPECT_EQ(stageIDs(), (Titles{"gain-1", "rec-1"}));
    EXPECT_EQ(row.menuObservationsEnded, 0);

    sharedEngineConnection()->presetLoaded = true;
    chooseIn({"Remove"});
    EXPECT_EQ(stageIDs(), Titles{"gain-1"});
    EXPECT_EQ(row.menuObservationsEnded, 1);
    EXPECT_NE(shortcutManager().firstBinding(row.id), nullptr);
    EXPECT_TRUE(alerts->shown().empty());
}

// The folder chooser stores the chosen folder as a file URL; cancelling stores nothing. "Show In
// Finder" opens it with the path as one argument, whatever its name holds, and the default
// folder when none is stored or the stored one is gone.
TEST_F(RecorderMenuTest, TheSaveFolderIsStoredAsAURLAndShownAsOneArgument) {
    const fs::path folder = home.path() / "Takes; 'live' \"$(id)\"";
    fs::create_directories(folder);
    panels->answer({appkit::kModalResponseCancel, {}, fnd::FileURL{folder.string()}});
    chooseIn({"Set Custom Save Location"});
    mainQueue.pump();
    EXPECT_EQ(setting("customRecordLocation"), std::nullopt);
    const auto& shown = panels->shown().back();
    EXPECT_TRUE(shown.openPanel);
    EXPECT_TRUE(shown.canChooseDirectories);
    EXPECT_TRUE(shown.canCreateDirectories);
    EXPECT_EQ(shown.prompt, "Save");
    EXPECT_EQ(shown.level, 3);

    panels->answer({appkit::kModalResponseOK, {fnd::FileURL{folder.string()}}, fnd::FileURL{home.path().string()}});
    chooseIn({"Set Custom Save Location"});
    mainQueue.pump();
    const auto stored = setting("customRecordLocation");
    ASSERT_TRUE(stored && stored->string());
    EXPECT_EQ(stored->string()->rfind("file:///", 0), 0u) << *stored->string();
    EXPECT_EQ(fnd::fileURLFromString(*stored->string()), std::optional<fnd::FileURL>(fnd::FileURL{folder.string()}));

    const fs::path fallback = home.path() / ".local/share" / supportFolderName() / "Recordings";
    fnd::SpawnRecorder spawns;
    chooseIn({"Show In Finder"});
    fs::remove(folder);
    chooseIn({"Show In Finder"});
    // A file where the folder was would open in its own program: the default folder shows instead.
    std::ofstream(folder) << "take";
    chooseIn({"Show In Finder"});
    sharedDefaults().defaults["customRecordLocation"] = 7;
    chooseIn({"Show In Finder"});
    const std::vector<std::vector<std::string>> expected = {{"xdg-open", folder.string()},
                                                            {"xdg-open", fallback.string()},
                                                            {"xdg-open", fallback.string()},
                                                            {"xdg-open", fallback.string()}};
    EXPECT_EQ(spawns.spawned, expected);
    EXPECT_EQ(defaultRecordingsFolder(), fallback);
    EXPECT_TRUE(fs::is_directory(fallback)) << "made so that it can be shown before the first recording";
}

// The shortcut and MIDI items act on the recorder's row as they do from any stage menu.
TEST_F(RecorderMenuTest, ShortcutAndMidiItemsActOnTheStagesRow) {
    midi->addSource("Pad");
    auto& row = recorderRow();
    const auto stageRow = effects->containerButtons.at(1);

    chooseIn({"Assign Shortcut"});
    ASSERT_NE(recorder(), nullptr);
    EXPECT_EQ(effects->containerButtons.at(1), recorder());
    engineCalls();
    record(shortcuts::KeyCombination{12, kCommand});
    mainQueue.pump();
    EXPECT_EQ(effects->containerButtons.at(1), stageRow);
    EXPECT_FALSE(shortcutRecordingActive());
    EXPECT_EQ(engineCalls(), Titles{"Preset.GUI.Update"});
    const auto binding = shortcutManager().firstBinding(row.id);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->presetID, std::optional<std::string>("Alpha-id"));
    EXPECT_EQ(row.binding, binding);
    ASSERT_EQ(dynamic_cast<const InMemoryShortcutMonitor&>(shortcutManager().monitor()).registered.size(), 1u)
        << "registered anew: it works at once";

    auto menu = openMenu();
    EXPECT_EQ(menu.items.at(2).title, "Clear Shortcut");
    EXPECT_EQ(menu.items.at(3).title, "Assign MIDI");
    const int reloads = windowReloads;
    chooseIn({"Clear Shortcut"});
    EXPECT_EQ(shortcutManager().firstBinding(row.id), nullptr);
    EXPECT_EQ(windowReloads, reloads + 1);
    EXPECT_EQ(engineCalls(), Titles{"Preset.GUI.Update"});

    chooseIn({"Assign MIDI"});
    EXPECT_TRUE(row.canPulse);
    shortcutManager().handleMidiPacket(std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 21, 100}, "Pad"));
    mainQueue.pump();
    EXPECT_FALSE(row.canPulse);
    EXPECT_NE(row.packet, nullptr);
    EXPECT_EQ(row.shortcutLabelUpdates, 1);
    menu = openMenu();
    EXPECT_EQ(menu.items.at(2).title, "Assign Shortcut");
    EXPECT_EQ(menu.items.at(3).title, "Clear MIDI");
    chooseIn({"Clear MIDI"});
    mainQueue.pump();
    EXPECT_EQ(shortcutManager().firstBinding(row.id), nullptr);

    // A menu for a stage without a row offers the items and does nothing with them.
    presenter->choose({"Assign Shortcut"});
    RecorderMenu::initWithPluginID("gone", "")->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    EXPECT_EQ(recorder(), nullptr);
}

// Shown by Qt as a person meets it: the format submenu opens with its tick, and a click on "m4a"
// stores it. A screenshot goes to the build's test outputs.
TEST_F(RecorderMenuTest, QtShowsTheMenuAndAClickStoresTheFormat) {
    appkit::ScopedMenuPresenter qtPresenter{std::make_shared<appkit::QtMenuPresenter>()};
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            auto* top = dynamic_cast<appkit::QtMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(top, nullptr);
            QStringList titles;
            QAction* format = nullptr;
            for (QAction* action : top->actions()) {
                if (!action->isVisible()) continue;
                titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action->text() == "Format") format = action;
            }
            EXPECT_EQ(titles, (QStringList{"Remove", "-", "Assign Shortcut", "Assign MIDI", "-", "Format", "Sample Rate",
                                           "Bit Depth", "Set Custom Save Location", "Show In Finder"}));
            ASSERT_NE(format, nullptr);
            const fs::path folder(VX_TEST_OUTPUT_DIR);
            fs::create_directories(folder);
            top->grab().toImage().save(QString::fromStdString((folder / "recorder-menu.png").string()));
            top->setActiveAction(format);
            QTest::keyClick(top, Qt::Key_Right);
            QCoreApplication::processEvents();
            auto* formats = dynamic_cast<appkit::QtMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(formats, nullptr);
            ASSERT_NE(formats, top);
            formats->grab().toImage().save(QString::fromStdString((folder / "recorder-menu-format.png").string()));
            QAction* wav = nullptr;
            QAction* m4a = nullptr;
            for (QAction* action : formats->actions()) {
                if (action->text() == "Wav") wav = action;
                if (action->text() == "m4a") m4a = action;
            }
            ASSERT_TRUE(wav && m4a);
            EXPECT_TRUE(wav->isChecked());
            EXPECT_FALSE(m4a->isChecked());
            reached = true;
            QTest::mouseClick(formats, Qt::LeftButton, {}, formats->actionGeometry(m4a).center());
        },
        Qt::QueuedConnection);
    newMenu()->popUpMenuPositioningItem(nullptr, {40, 40}, nullptr);
    mainQueue.pump();
    EXPECT_TRUE(reached);
    EXPECT_EQ(setting("recordingFileType"), std::optional<fnd::Value>(kRecordingFileTypeM4A));
}

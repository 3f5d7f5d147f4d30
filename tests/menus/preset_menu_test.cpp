// The preset context menu: its items, the shortcut and MIDI titles, renaming in place, key
// shortcut recording, MIDI learn, export under a new name and delete.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>

#include "PresetMenuTestSupport.h"
#include "menus/PluginPopUpMenuProtocol.h"
#include "platform/foundation/KeyedArchiveObject.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/support/ModifierFlags.h"

using namespace presetmenutest;

namespace {

using vxtest::kCommand;

std::shared_ptr<MyMidiPacket> packet(std::uint8_t controller) {
    return std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, controller, 100}, "Pad");
}

// A binding filed under the row's id, as the registry holds one after a load.
std::shared_ptr<ShortcutNotification> bindRow(FakePresetRow& row, std::shared_ptr<KeyShortcut> key,
                                           std::shared_ptr<MyMidiPacket> midiPacket) {
    auto binding = shortcutManager().registerShortcutNotification(row.listener, std::move(key), std::move(midiPacket), "Alpha-id");
    row.binding = binding;
    return binding;
}

std::size_t bindingsOf(const std::string& id) {
    const auto& all = shortcutManager().notifications;
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& b) { return b->shorcutID == id; }));
}

const InMemoryShortcutMonitor& keys() { return dynamic_cast<const InMemoryShortcutMonitor&>(shortcutManager().monitor()); }

}  // namespace

// Top to bottom as the user sees it; "Assign MIDI" only when a MIDI source exists when the menu
// is made, and not added by one that appears while it is open.
TEST_F(PresetMenuTest, ItemsAreInOrderAndTheMidiItemNeedsASource) {
    const auto plain = open("Beta");
    EXPECT_EQ(plain.title, "Beta");
    EXPECT_EQ(plain.minimumWidth, 180);
    EXPECT_EQ(plain.titles(), (Titles{"Rename", "Assign Shortcut", "Preset Rules", "Export", "-", "Delete"}));
    const auto* rules = find(plain.items, {"Preset Rules"});
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(appkit::RenderedMenu({"", 0, rules->submenu}).titles(),
              (Titles{"Default / Launch Preset", "Load On Device Connection", "Load For The Current Sample Rate",
                      "Set Sample Rate On Load", "Load Preset On Device Disconnection"}));

    auto menu = menuFor("Beta");
    midi->addSource("Pad");
    presenter->dismiss();
    menu->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    EXPECT_EQ(presenter->shown().back().rendered.titles(), plain.titles());

    EXPECT_EQ(open("Beta").titles(),
              (Titles{"Rename", "Assign Shortcut", "Assign MIDI", "Preset Rules", "Export", "-", "Delete"}));
}

// The disconnection submenu lists every preset in list order, the menu's own included, each
// carrying its id.
TEST_F(PresetMenuTest, TheDisconnectionSubmenuListsEveryPresetWithItsID) {
    auto menu = menuFor("Beta");
    Titles titles, ids;
    for (const auto& item : menu->presetSubMenu->items()) {
        titles.push_back(item->title());
        ids.push_back(std::any_cast<std::string>(item->representedObject()));
        EXPECT_EQ(item->action(), "setLoadOnDeviceDisconnect:");
    }
    EXPECT_EQ(titles, (Titles{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(ids, (Titles{"Alpha-id", "Beta-id", "Gamma-id"}));
}

// What a preset's bindings make of the two items: any binding under the row's id clears as a
// shortcut, one with a MIDI message also as MIDI. A menu that its row does not show keeps
// "Assign MIDI".
TEST_F(PresetMenuTest, ShortcutAndMidiTitlesFollowTheRegistry) {
    midi->addSource("Pad");
    struct Case {
        const char* name;
        bool key, midiMessage;
        const char* shortcutTitle;
        const char* shortcutAction;
        const char* midiTitle;
    };
    const Case cases[] = {
        {"none", false, false, "Assign Shortcut", "createPresetShortcut:", "Assign MIDI"},
        {"key", true, false, "Clear Shortcut", "removePresetShortcut:", "Assign MIDI"},
        {"midi only", false, true, "Clear Shortcut", "removePresetShortcut:", "Clear MIDI"},
        {"both", true, true, "Clear Shortcut", "removePresetShortcut:", "Clear MIDI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shortcutManager().notifications.clear();
        bindRow(row("Beta"), c.key ? std::make_shared<KeyShortcut>(12, kCommand) : nullptr, c.midiMessage ? packet(7) : nullptr);
        const auto shown = open("Beta");
        EXPECT_EQ(shown.items.at(1).title, c.shortcutTitle);
        EXPECT_EQ(shown.items.at(1).action, c.shortcutAction);
        EXPECT_EQ(shown.items.at(2).title, c.midiTitle);
        EXPECT_EQ(shown.items.at(2).action, "learnMIDICC:");
    }
    // Another preset's binding does not count.
    EXPECT_EQ(open("Gamma").items.at(1).title, "Assign Shortcut");

    presenter->dismiss();
    PresetPopup::initWithPresetName("Beta", rowPointer("Beta"))->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    EXPECT_EQ(presenter->shown().back().rendered.items.at(2).title, "Assign MIDI");
}

// A MIDI-only binding is removed by either clearing item; "Clear Shortcut" only while the
// engine reports a loaded preset.
TEST_F(PresetMenuTest, EitherClearingItemRemovesAMidiOnlyBinding) {
    midi->addSource("Pad");
    const std::string id = row("Beta").id;
    for (const char* item : {"Clear Shortcut", "Clear MIDI"}) {
        SCOPED_TRACE(item);
        sharedEngineConnection()->presetLoaded = false;
        bindRow(row("Beta"), nullptr, packet(7));
        engineCalls();
        const int reloads = windowReloads;

        choose("Beta", {item});
        if (std::string(item) == "Clear Shortcut") {
            EXPECT_EQ(bindingsOf(id), 1u) << "nothing happens before the engine has a preset";
            EXPECT_EQ(engineCalls(), Titles{});
            sharedEngineConnection()->presetLoaded = true;
            choose("Beta", {item});
        }
        EXPECT_EQ(bindingsOf(id), 0u);
        EXPECT_EQ(engineCalls(), Titles{"Preset.GUI.Update"});
        EXPECT_EQ(windowReloads, reloads + 1);
        EXPECT_EQ(keys().feedback.back().message, (std::vector<std::uint8_t>{0xB0, 7, 0})) << "the light goes off";
    }
}

// "Rename" starts editing the title of the row that carries the preset's name, unhighlighted.
TEST_F(PresetMenuTest, RenameStartsEditingThePresetsRow) {
    auto& beta = row("Beta");
    beta._isHighlighted = true;
    choose("Beta", {"Rename"});
    EXPECT_TRUE(beta.field.doubleClickEditing);
    EXPECT_EQ(beta.field.myDelegate.lock(), rowPointer("Beta"));
    EXPECT_FALSE(beta._isHighlighted);
    EXPECT_EQ(beta.highlightFeedbacks, 1);
    EXPECT_FALSE(row("Alpha").field.doubleClickEditing);

    // A row that no longer carries the name: nothing happens.
    beta.field.cancelOperation();
    beta._title = "Renamed";
    auto menu = PresetPopup::initWithPresetName("Beta", rowPointer("Renamed"));
    presenter->choose({"Rename"});
    menu->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    EXPECT_FALSE(beta.field.doubleClickEditing);
}

// "Assign Shortcut" puts a recorder row in the preset's place until it reports; the row comes
// back, and a recorded key binds the preset for the current preset and fires at once.
TEST_F(PresetMenuTest, ARecordedKeyShortcutBindsThePresetAndWorksAtOnce) {
    auto& beta = row("Beta");
    const std::string id = beta.id;
    choose("Beta", {"Assign Shortcut"});
    ASSERT_NE(recorder(), nullptr);
    EXPECT_EQ(rows().at(1), recorder());
    EXPECT_TRUE(shortcutRecordingActive());
    engineCalls();

    record(shortcuts::KeyCombination{12, kCommand});
    mainQueue.pump();
    EXPECT_EQ(rows().at(1), rowPointer("Beta"));
    EXPECT_FALSE(shortcutRecordingActive());
    EXPECT_EQ(engineCalls(), (Titles{"Preset.GUI.Update", "Preset.GUI.Update"}));
    ASSERT_EQ(bindingsOf(id), 1u);
    EXPECT_EQ(beta.binding, shortcutManager().firstBinding(id));
    EXPECT_EQ(beta.binding->presetID, std::optional<std::string>("Alpha-id")) << "filed for the current preset";
    EXPECT_EQ(preset("Beta")->shortcuts->mainButtonKeyCode, std::optional<std::uint64_t>(12));
    // Beta is not the current preset, so nothing else would register its key now.
    ASSERT_EQ(keys().registered.size(), 1u);
    EXPECT_EQ(keys().registered[0].shortcutID, id);
    shortcutManager().handleShortcut(id);
    EXPECT_EQ(beta.fired, 1);
}

// Clearing the recorder logs it and drops the row's binding, key included; the row comes back.
TEST_F(PresetMenuTest, AClearedRecorderDropsTheBinding) {
    auto& beta = row("Beta");
    choose("Beta", {"Assign Shortcut"});
    ASSERT_NE(recorder(), nullptr);
    // A binding made while the recorder was open (the Option-click popover's).
    bindRow(beta, std::make_shared<KeyShortcut>(12, kCommand), nullptr);
    shortcutManager().monitor().registerShortcut(beta.id, beta.binding->shortcut);

    devicetest::LogCapture log;
    record(std::nullopt);
    mainQueue.pump();
    EXPECT_EQ(log.count("*User* shortCutValidator:: delete shortcut"), 1u);
    EXPECT_EQ(bindingsOf(beta.id), 0u);
    EXPECT_TRUE(keys().registered.empty());
    EXPECT_EQ(rows().at(1), rowPointer("Beta"));
    EXPECT_FALSE(shortcutRecordingActive());
}

// The recorder row records at once, showing the element's key; while it shows no binding
// fires; Escape puts the element's button back at its index with a forced refresh, calls no
// completion, and the row goes on a later turn. A callback that comes once the row is gone does
// nothing.
TEST_F(PresetMenuTest, TheRecorderRowShowsTheKeyFiresNothingAndEscapePutsTheRowBack) {
    auto& beta = row("Beta");
    bindRow(beta, std::make_shared<KeyShortcut>(12, kCommand), packet(21));
    int completions = 0;
    recordShortcutInRow(presetsContainer->tableView, rowPointer("Beta"), [&](auto, std::size_t) { ++completions; });
    auto shown = recorder();
    ASSERT_NE(shown, nullptr);
    auto* view = shown->recorder();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isRecording());
    EXPECT_EQ(view->shortcutValue(), (shortcuts::KeyCombination{12, kCommand}));
    EXPECT_TRUE(shortcutRecordingActive());

    shortcutManager().handleShortcut(beta.id);
    shortcutManager().handleMidiPacket(packet(21));
    EXPECT_EQ(beta.fired, 0);

    // A key the validator refuses (no modifier) leaves it recording.
    QTest::keyClick(view, Qt::Key_K);
    EXPECT_TRUE(view->isRecording());

    const int reloads = windowReloads;
    const auto change = view->shortcutValueChange;
    const std::weak_ptr<ShortcutTableButton> gone = shown;
    const QPointer<ShortcutTableButton> widget = shown.get();
    std::size_t deinitsInTheEvent = 0, deinits = 0;
    {
        devicetest::LogCapture log;
        QTest::keyClick(view, Qt::Key_Escape);
        shown.reset();
        presetsContainer->tableView->reloadData();  // as the forced refresh reloads the window
        mainQueue.pump();
        deinitsInTheEvent = log.count("Shortcut Button Deinit");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the loop's next turn
        deinits = log.count("Shortcut Button Deinit");
    }
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(deinitsInTheEvent, 0u) << "the row's widget is kept until the key event is over";
    EXPECT_EQ(deinits, 1u);
    EXPECT_FALSE(widget);
    EXPECT_EQ(rows().at(1), rowPointer("Beta"));
    EXPECT_EQ(windowReloads, reloads + 1);
    EXPECT_FALSE(shortcutRecordingActive());
    EXPECT_EQ(bindingsOf(beta.id), 1u) << "a cancel keeps the binding";

    shortcuts::ShortcutRecorderView stray;
    stray.setShortcutValue(shortcuts::KeyCombination{13, kCommand});
    change(stray);
    mainQueue.pump();
    EXPECT_EQ(shortcutManager().firstBinding(beta.id)->shortcut->keyCode, 12u);
    EXPECT_EQ(rows().at(1), rowPointer("Beta"));
    EXPECT_EQ(completions, 0);
}

// The recorder needs the row in the presets table of a main window.
TEST_F(PresetMenuTest, NoRecorderForARowOutsideTheTable) {
    auto menu = menuFor("Beta");
    rows().erase(rows().begin() + 1);
    presenter->choose({"Assign Shortcut"});
    menu->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    EXPECT_EQ(recorder(), nullptr);

    mainWindow.present = false;
    choose("Gamma", {"Assign Shortcut"});
    choose("Gamma", {"Rename"});
    EXPECT_EQ(recorder(), nullptr);
    EXPECT_FALSE(row("Gamma").field.doubleClickEditing);
}

// "Assign MIDI" makes the row pulse until the next MIDI message, which becomes its binding.
TEST_F(PresetMenuTest, MidiLearnBindsTheNextMessage) {
    midi->addSource("Pad");
    auto& beta = row("Beta");
    bindRow(beta, std::make_shared<KeyShortcut>(12, kCommand), nullptr);
    choose("Beta", {"Assign MIDI"});
    EXPECT_TRUE(beta.canPulse);
    ASSERT_TRUE(static_cast<bool>(shortcutManager().registrationHandler));
    engineCalls();
    const int reloads = windowReloads;

    shortcutManager().handleMidiPacket(packet(21));
    mainQueue.pump();
    const auto binding = shortcutManager().firstBinding(beta.id);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(*binding->midiPacket, *packet(21));
    EXPECT_EQ(beta.binding, binding);
    EXPECT_EQ(beta.packet, binding->midiPacket);
    EXPECT_FALSE(beta.canPulse);
    for (const char* name : {"Alpha", "Beta", "Gamma"}) EXPECT_EQ(row(name).shortcutLabelUpdates, 1) << name;
    EXPECT_EQ(windowReloads, reloads + 1);
    EXPECT_EQ(engineCalls(), (Titles{"Preset.GUI.Update", "Preset.GUI.Update"}));
    EXPECT_FALSE(static_cast<bool>(shortcutManager().registrationHandler));
}

// Export writes a copy under the name typed, into the folder chosen (a name with a blank); the
// list and the preset's own file stay. The panel asks about "<name>.plist", and Cancel writes
// nothing.
TEST_F(PresetMenuTest, ExportWritesACopyUnderTheChosenName) {
    const fs::path folder = home.path() / "My Exports";
    fs::create_directories(folder);
    preset("Gamma")->bufferSize = 128;  // not stored yet: export stores every preset first
    bindRow(row("Beta"), std::make_shared<KeyShortcut>(12, kCommand), nullptr);

    struct Case {
        appkit::ModalResponse response;
        const char* typed;
        const char* written;  // nullptr: nothing
    };
    const Case cases[] = {{appkit::kModalResponseOK, "Beta Live.plist", "Beta Live.plist"},
                          {appkit::kModalResponseOK, "Beta.plist", "Beta.plist"},
                          {appkit::kModalResponseCancel, "Other.plist", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        panels->answer({c.response, {fnd::FileURL{(folder / c.typed).string()}}, fnd::FileURL{folder.string()}});
        const auto before = fnd::listDirectory(folder, true).value_or(Titles{}).size();
        choose("Beta", {"Export"});
        mainQueue.pump();
        const auto& shown = panels->shown().back();
        EXPECT_EQ(shown.nameFieldStringValue, "Beta");
        EXPECT_EQ(shown.allowedFileTypes, Titles{"plist"});
        if (c.written) {
            const auto file = folder / c.written;
            ASSERT_TRUE(fs::exists(file));
            const auto written = options(file);
            for (const char* key : {"Output Device", "Position", "Buffer Size"}) EXPECT_EQ(written.at(key), options(presetFile("Beta")).at(key)) << key;
        } else {
            EXPECT_EQ(fnd::listDirectory(folder, true).value_or(Titles{}).size(), before);
        }
    }
    Titles names;
    for (const auto& p : globalPresets()) names.push_back(p->name);
    EXPECT_EQ(names, (Titles{"Alpha", "Beta", "Gamma"}));
    EXPECT_FALSE(fs::exists(presetFile("Beta Live")));
    // The preset's key still fires its row.
    shortcutManager().handleShortcut(row("Beta").id);
    EXPECT_EQ(row("Beta").fired, 1);
    EXPECT_EQ(options(presetFile("Gamma")).at("Buffer Size"), fnd::Value(std::int64_t{128}));
}

// Delete asks first: Cancel keeps everything; OK removes the file, the list entry and the row.
TEST_F(PresetMenuTest, DeleteAsksFirst) {
    alerts->answer(appkit::kAlertFirstButtonReturn);
    choose("Beta", {"Delete"});
    const auto shownAlerts = alerts->shown();
    ASSERT_EQ(shownAlerts.size(), 1u);
    const auto& alert = shownAlerts[0];
    EXPECT_EQ(alert.messageText, "Delete Preset");
    EXPECT_EQ(alert.informativeText, std::optional<std::string>("Are you sure you want to delete Beta?"));
    EXPECT_EQ(alert.buttons, (Titles{"Cancel", "OK"}));
    EXPECT_EQ(alert.style, appkit::AlertStyle::Critical);
    EXPECT_NE(preset("Beta"), nullptr);
    EXPECT_TRUE(fs::exists(presetFile("Beta")));
    EXPECT_NE(rowPointer("Beta"), nullptr);

    alerts->answer(appkit::kAlertSecondButtonReturn);
    choose("Beta", {"Delete"});
    EXPECT_EQ(preset("Beta"), nullptr);
    EXPECT_FALSE(fs::exists(presetFile("Beta")));
    EXPECT_EQ(rowPointer("Beta"), nullptr);
    EXPECT_NE(preset("Gamma"), nullptr);
}

// A button whose preset is gone opens a menu titled with the empty text.
TEST_F(PresetMenuTest, AButtonWithoutPresetOpensAnUntitledMenu) {
    row("Beta").associatedPresetID = "gone";
    EXPECT_EQ(presetPopupForButton(rowPointer("Beta"), 90)->title(), "");
    EXPECT_EQ(presetPopupForButton(rowPointer("Gamma"), 90)->title(), "Gamma");
}

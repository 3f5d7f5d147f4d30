// The stage menu: the entries each opener's flags give, the utility entries, the rebuild on
// opening and the emptying after closing, the remove, rename and Touch Bar actions with their
// refusals, and the unit list with its search field and keys.
#include "PresetMenuTestSupport.h"
#include "buttons/CustomButtonNeighbours.h"
#include "menus/PluginPopupMenu.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/SubGraph.h"
#include "menus/CustomSearchField.h"
#include "menus/MyMenuEventHandler.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/KeyEventHandlers.h"
#include "platform/audiotoolbox/AudioComponent.h"
#include "plugins/AudioUnitCatalogue.h"
#include "tests/support/ModifierFlags.h"

#include <QSignalSpy>
#include <QTest>

using namespace presetmenutest;

namespace {

using vxtest::kCommand;

const Titles kUtilityTitles{"Gain", "Stereo/Mono", "Audio In", "Audio Out", "Audio Splitter", "M/S Wrapper", "Recorder", "Delay"};

Titles joined(std::initializer_list<Titles> parts) {
    Titles all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Titles without(Titles titles, const Titles& dropped) {
    std::erase_if(titles, [&](const std::string& t) { return std::find(dropped.begin(), dropped.end(), t) != dropped.end(); });
    return titles;
}

// The current preset Alpha holds a plug-in stage "eq" with a row in the effects table, and
// "lonely", a stage without a row. Menus are made as start-up makes them.
class PluginPopupMenuTest : public PresetMenuTest {
protected:
    PluginPopupMenuTest() {
        installedAudioUnits().clear();  // unless a test lists units, the catalogue is empty
        connectMenus();
        effects->homeSettings = currentPreset()->storageID;
        mainWindow.effects = effects;
        eqRow = addStage("eq", subButtonType::none, currentPreset()->plugins);
        lonely = stage("lonely", subButtonType::none);
        currentPreset()->plugins.push_back(lonely);
        padSource = midi->addSource("Pad");
        addMidiDevice("Pad");
        sharedEngineConnection()->setNumberOfRecorders(0);
        // As the window does: the table shows the preset's stages again.
        engineNeighbours().rebuildTableFromPreset = [this](const std::shared_ptr<PresetStruct>& preset,
                                                           const std::shared_ptr<CustomTableView>& table) {
            if (!table || !preset) return;
            Rows kept;
            for (const auto& row : table->containerButtons) {
                for (const auto& s : allPlugins(*preset)) {
                    if (row && s->id == row->associatedPluginID) kept.push_back(row);
                }
            }
            table->containerButtons = std::move(kept);
        };
    }
    ~PluginPopupMenuTest() override {
        sharedEngineConnection()->setNumberOfRecorders(0);
        installedAudioUnits().clear();
    }

    using Rows = std::vector<std::shared_ptr<CustomButton>>;

    static std::shared_ptr<PluginSettings> stage(const std::string& id, subButtonType kind) {
        auto s = PluginSettings::initWithEnabled(true, std::nullopt);
        s->id = id;
        s->subType = kind;
        return s;
    }
    // A stage in the chain, with a row in the effects table whose shortcut id is "<id>-key".
    std::shared_ptr<FakePresetRow> addStage(const std::string& id, subButtonType kind, PluginList& chain) {
        auto added = stage(id, kind);
        // The stage's shortcut record names the id its bindings are filed under.
        if (!added->shortcuts) added->shortcuts = std::make_shared<ShortcutWrapper>(std::string());
        added->shortcuts->mainButtonID = id + "-key";
        chain.push_back(added);
        auto row = std::make_shared<FakePresetRow>();
        row->associatedPluginID = id;
        row->associatedPluginStorageID = currentPreset()->storageID;
        row->_title = id;
        row->id = id + "-key";
        effects->containerButtons.push_back(row);
        return row;
    }

    static std::shared_ptr<PluginPopupMenu> menu(const std::string& storageID, const std::string& stageID,
                                                 std::optional<PluginMenuFlagList> flags) {
        return std::dynamic_pointer_cast<PluginPopupMenu>(customButtonNeighbours().makePluginPopupMenu(storageID, stageID, flags, StageMenuItems::builtNow));
    }
    // Shows the menu and dismisses it; what showed, or nothing when it was not shown.
    std::optional<appkit::RenderedMenu> shown(const std::shared_ptr<appkit::Menu>& m) {
        const std::size_t before = presenter->shown().size();
        presenter->dismiss();
        if (m->numberOfItems() > 0) m->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
        mainQueue.pump();
        if (presenter->shown().size() == before) return std::nullopt;
        return presenter->shown().back().rendered;
    }
    // Opens the stage's menu with the flags and chooses the item.
    void choose(const std::string& stageID, const PluginMenuFlagList& flags, const std::string& title) {
        presenter->choose({title});
        menu(currentPreset()->storageID, stageID, flags)->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
        mainQueue.pump();
    }
    // Whole presets the engine has received so far.
    std::size_t presetsSent() {
        engineCalls();  // everything sent before has arrived
        const auto events = engine.service().events();
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("set ", 0) == 0; }));
    }
    Titles stageIDs(const PluginList& chain) {
        Titles ids;
        for (const auto& s : chain) ids.push_back(s->id);
        return ids;
    }

    std::shared_ptr<CustomTableView> effects = std::make_shared<CustomTableView>();
    std::shared_ptr<FakePresetRow> eqRow;
    std::shared_ptr<PluginSettings> lonely;
    coremidi::MIDIObjectRef padSource = 0;
};

}  // namespace

// Each opener's flags give exactly these entries; every item acts for the opener's chain and
// stage. Every entry acts, the adding ones too. With an empty catalogue the search row (shown as
// "") and its separator end the adding part.
TEST_F(PluginPopupMenuTest, EveryOpenerGivesItsEntries) {
    using enum pluginMenuFlags;
    const Titles stageHead{"Remove", "Rename", "-"};
    const Titles shortcuts{"Assign Shortcut", "Assign MIDI", "-"};
    const Titles searchRow{"-", "", "-"};
    const Titles adding = joined({kUtilityTitles, searchRow});
    const Titles nested = joined({{"Gain", "Stereo/Mono", "Audio In", "Audio Out", "Recorder", "Delay"}, searchRow});
    const Titles nesting{"Audio Splitter", "M/S Wrapper"};
    const std::string chain = currentPreset()->storageID;
    struct Case {
        const char* opener;
        PluginMenuFlagList flags;
        std::string storageID, stageID;
        Titles titles;
    };
    const Case cases[] = {
        {"plug-in stage; the chain's rebuild", pluginStageMenuFlags(), chain, "eq", joined({stageHead, shortcuts, adding})},
        {"plug-in stage in a branch", withoutFlags(pluginStageMenuFlags(), {splitter, mswrapper}), chain, "eq",
         without(joined({stageHead, shortcuts, adding}), nesting)},
        {"stereo/mono stage", withoutFlags(pluginStageMenuFlags(), {rename}), chain, "eq",
         joined({{"Remove", "-"}, shortcuts, adding})},
        {"stereo/mono stage in a branch", withoutFlags(pluginStageMenuFlags(), {rename, splitter, mswrapper}), chain, "eq",
         without(joined({{"Remove", "-"}, shortcuts, adding}), nesting)},
        {"audio in or out", flagsBelow(pluginStageMenuFlags(), 13), chain, "eq", joined({stageHead, {"-"}, adding})},
        {"audio in or out in a branch", flagsBelow(subTableMenuFlags(), 13), chain, "eq", joined({stageHead, nested})},
        {"splitter or mid/side stage", withoutFlags(pluginStageMenuFlags(), {keyboardshortcut, midishortcut}), chain, "eq",
         joined({stageHead, {"-"}, adding})},
        {"a splitter's +", subGraphAddMenuFlags(), "branch-storage", "split", nested},
        {"gain or delay", fixedStageMenuFlags(), chain, "eq", joined({{"Remove", "-"}, adding})},
        {"the add button", addPluginMenuFlags(), chain, "", adding},
        {"a repeated seperator", {seperator, remove, seperator, seperator, gain, seperator}, chain, "eq",
         {"-", "Remove", "-", "-", "Gain", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        const auto m = menu(c.storageID, c.stageID, c.flags);
        ASSERT_NE(m, nullptr);
        const auto rendered = shown(m);
        ASSERT_TRUE(rendered);
        EXPECT_EQ(rendered->titles(), c.titles);
        for (const auto& item : rendered->items) {
            if (item.separator || item.view) continue;
            EXPECT_TRUE(item.enabled) << item.title;
        }
        // A menu that builds its items on opening is empty until then, and shows the same.
        const auto later = customButtonNeighbours().makePluginPopupMenu(c.storageID, c.stageID, c.flags,
                                                                        StageMenuItems::builtOnOpening);
        EXPECT_EQ(later->numberOfItems(), 0);
        presenter->dismiss();
        later->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
        mainQueue.pump();
        EXPECT_EQ(presenter->shown().back().rendered.titles(), c.titles);
        const auto built = menu(c.storageID, c.stageID, c.flags);
        for (const auto& entry : built->items()) {
            if (entry->isSeparatorItem() || entry->tag() == 12345) continue;
            const auto item = std::dynamic_pointer_cast<PluginPopUpMenuItem>(entry);
            ASSERT_NE(item, nullptr) << entry->title();
            EXPECT_EQ(item->associatedPluginStorageID, c.storageID);
            EXPECT_EQ(item->associatedPluginID, c.stageID);
            EXPECT_EQ(item->indexOfPlugin, std::nullopt);
        }
    }

    // A row's add menu at creation, and a row's first menu, have no flags: nothing shows.
    EXPECT_EQ(shown(menu("", "", std::nullopt)), std::nullopt);
    EXPECT_EQ(shown(menu(chain, "", std::nullopt)), std::nullopt);
    EXPECT_EQ(shown(menu(chain, "eq", PluginMenuFlagList{})), std::nullopt);
}

// The eight utility entries, as the stages they add.
TEST_F(PluginPopupMenuTest, UtilityEntriesDescribeTheStagesTheyAdd) {
    using atb::fourCC;
    struct Row {
        const char* title;
        const char (&type)[5];
        const char (&subtype)[5];
        const char (&manufacturer)[5];
        myButtonType buttonType;
        subButtonType subType;
    };
    const Row table[] = {
        {"Gain", "aufx", "sdly", "appl", myButtonType::slider, subButtonType::inputTrim},
        {"Stereo/Mono", "aufx", "sdly", "appl", myButtonType::buttonButton, subButtonType::stereoMono},
        {"Audio In", "aumx", "mcmx", "appl", myButtonType::popUp, subButtonType::audioInPlugin},
        {"Audio Out", "aufx", "sdly", "appl", myButtonType::popUp, subButtonType::audioOut},
        {"Audio Splitter", "aufx", "sdly", "appl", myButtonType::buttonButton, subButtonType::splitter},
        {"M/S Wrapper", "aufx", "sdly", "appl", myButtonType::buttonButton, subButtonType::ms},
        {"Recorder", "aufx", "sdly", "appl", myButtonType::recorder, subButtonType::recorder},
        {"Delay", "aufx", "vxpt", "QLMR", myButtonType::buttonButton, subButtonType::delay},
    };
    const auto items = menu("chain", "", utilityMenuFlags())->items();
    ASSERT_EQ(items.size(), std::size(table));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(table[i].title);
        const auto item = std::dynamic_pointer_cast<PluginPopUpMenuItem>(items[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title(), table[i].title);
        EXPECT_EQ(item->action(), "addPlugin:");
        const auto& d = item->componentDescription;
        EXPECT_EQ(d.componentType, fourCC(table[i].type));
        EXPECT_EQ(d.componentSubType, fourCC(table[i].subtype));
        EXPECT_EQ(d.componentManufacturer, fourCC(table[i].manufacturer));
        EXPECT_EQ(d.componentFlags, 0u);
        EXPECT_EQ(d.componentFlagsMask, 0u);
        EXPECT_EQ(item->buttonType, table[i].buttonType);
        EXPECT_EQ(item->subType, table[i].subType);
    }
}

// The shortcut entries follow the row's bindings; without a MIDI source there is no "Assign MIDI";
// a stage without a row is offered the assigning entries. No Touch Bar on this machine.
TEST_F(PluginPopupMenuTest, ShortcutEntriesFollowTheBindingsAndTheMidiSources) {
    eqRow->binding = shortcutManager().registerShortcutNotification(eqRow->listener, std::make_shared<KeyShortcut>(12, kCommand),
                                                                    nullptr, "Alpha-id");
    EXPECT_EQ(shown(menu("c", "eq", shortcutMenuFlags()))->titles(), (Titles{"Clear Shortcut", "Assign MIDI", "-"}));
    EXPECT_EQ(shown(menu("c", "lonely", shortcutMenuFlags()))->titles(), (Titles{"Assign Shortcut", "Assign MIDI", "-"}));
    midi->removeEndpoint(padSource);
    mainQueue.pump();
    EXPECT_EQ(shown(menu("c", "eq", shortcutMenuFlags()))->titles(), (Titles{"Clear Shortcut", "-"}));
}

// Opening builds the menu afresh from its flags; closing empties it one main-queue turn later,
// after the chosen item's action. The showing is reported whatever the user did.
TEST_F(PluginPopupMenuTest, OpeningRebuildsAndClosingEmptiesOnTheNextTurn) {
    using enum pluginMenuFlags;
    const auto m = menu(currentPreset()->storageID, "eq", PluginMenuFlagList{remove});
    m->menuFlags = PluginMenuFlagList{rename, seperator, gain};
    m->searchValue = "eq";
    presenter->dismiss([](const std::shared_ptr<appkit::Menu>&) {});
    EXPECT_TRUE(m->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr));
    EXPECT_EQ(presenter->shown().back().rendered.titles(), (Titles{"Rename", "-", "Gain"}));
    EXPECT_EQ(m->searchValue, "");
    EXPECT_EQ(m->numberOfItems(), 3) << "not at once";
    mainQueue.pump();
    EXPECT_EQ(m->numberOfItems(), 0);

    // The chosen item still acts after the close; the menu is empty after the next turn.
    m->menuFlags = PluginMenuFlagList{remove};
    presenter->choose({"Remove"});
    EXPECT_TRUE(m->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr));
    EXPECT_EQ(stageIDs(currentPreset()->plugins), Titles{"lonely"});
    mainQueue.pump();
    EXPECT_EQ(m->numberOfItems(), 0);
}

// "Remove" takes the stage out of the preset, its binding out of the registry (unregistering
// its key shortcut) and ends the row's menu observations; the engine gets the preset. A stage
// without a row is still removed; the registry is left alone.
TEST_F(PluginPopupMenuTest, RemoveTakesTheStageAndItsShortcut) {
    eqRow->binding = shortcutManager().registerShortcutNotification(eqRow->listener, std::make_shared<KeyShortcut>(12, kCommand),
                                                                    nullptr, "Alpha-id");
    // The stage stores the shortcut, so it goes live while its preset is current.
    currentPreset()->plugins.front()->shortcuts->mainButtonKeyCode = 12;
    currentPreset()->plugins.front()->shortcuts->mainButtonModifier = kCommand;
    shortcutManager().registerShortcuts();
    const auto& monitor = dynamic_cast<const InMemoryShortcutMonitor&>(shortcutManager().monitor());
    ASSERT_EQ(monitor.registered.size(), 1u);
    const auto bindings = shortcutManager().notifications.size();
    const auto sent = presetsSent();

    choose("eq", pluginStageMenuFlags(), "Remove");
    EXPECT_EQ(stageIDs(currentPreset()->plugins), Titles{"lonely"});
    EXPECT_EQ(shortcutManager().firstBinding("eq-key"), nullptr);
    EXPECT_TRUE(monitor.registered.empty());
    EXPECT_EQ(eqRow->menuObservationsEnded, 1);
    EXPECT_EQ(presetsSent(), sent + 1);
    EXPECT_TRUE(effects->containerButtons.empty());

    choose("lonely", fixedStageMenuFlags(), "Remove");
    EXPECT_TRUE(currentPreset()->plugins.empty());
    EXPECT_EQ(shortcutManager().notifications.size(), bindings - 1);
    EXPECT_TRUE(alerts->shown().empty());
}

// The menu that removes a stage can be its row's own menu: the row, and with it the menu, go
// while the action runs.
TEST_F(PluginPopupMenuTest, RemoveFromTheMenuOfTheRowItRemoves) {
    std::weak_ptr<CustomButton> row = eqRow;
    eqRow->rowMenu = menu(currentPreset()->storageID, "eq", pluginStageMenuFlags());
    const auto rowMenu = eqRow->rowMenu;
    eqRow.reset();  // only the table holds the row now
    presenter->choose({"Remove"});
    rowMenu->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    EXPECT_TRUE(row.expired());
    mainQueue.pump();
    EXPECT_EQ(stageIDs(currentPreset()->plugins), Titles{"lonely"});
    EXPECT_EQ(rowMenu->numberOfItems(), 0);
}

// "Rename" edits the row's title in place with the row as the rename's delegate; a stage without
// a row is not renamed.
TEST_F(PluginPopupMenuTest, RenameEditsTheRowsTitle) {
    choose("eq", pluginStageMenuFlags(), "Rename");
    EXPECT_EQ(eqRow->field.myDelegate.lock(), eqRow);
    EXPECT_TRUE(eqRow->field.isEditable());

    const std::string before = lonely->pluginName;
    choose("lonely", pluginStageMenuFlags(), "Rename");
    EXPECT_EQ(lonely->pluginName, before);
    EXPECT_EQ(stageIDs(currentPreset()->plugins), (Titles{"eq", "lonely"}));
}

// A splitter or mid/side stage whose nested chain holds a recorder stays while a recording runs,
// with the recorder's refusal; stages holding no recorder go, and so does it once it stopped.
TEST_F(PluginPopupMenuTest, ARecordingKeepsTheStagesHoldingARecorder) {
    auto& chain = currentPreset()->plugins;
    auto split = stage("split", subButtonType::splitter);
    split->subGraph = SubGraph::initWithPluginID("Branch", "split", "Alpha-id");
    split->subGraph->plugins = {stage("rec", subButtonType::recorder)};
    auto wrapper = stage("wrap", subButtonType::ms);
    wrapper->msGraph = std::make_shared<MSGraph>();
    wrapper->msGraph->plugins = {stage("rec2", subButtonType::recorder)};
    auto plain = stage("plain", subButtonType::splitter);
    plain->subGraph = SubGraph::initWithPluginID("Empty", "plain", "Alpha-id");
    chain.insert(chain.end(), {split, wrapper, plain});
    sharedEngineConnection()->setNumberOfRecorders(1);
    const auto sent = presetsSent();

    alerts->answer(appkit::kAlertFirstButtonReturn);
    alerts->answer(appkit::kAlertFirstButtonReturn);
    choose("split", pluginStageMenuFlags(), "Remove");
    choose("wrap", pluginStageMenuFlags(), "Remove");
    ASSERT_EQ(alerts->shown().size(), 2u);
    for (const auto& alert : alerts->shown()) {
        EXPECT_EQ(alert.messageText, "You need to stop the current recording session before removing this plugin.");
        EXPECT_EQ(alert.buttons, Titles{"Cancel"});
    }
    EXPECT_EQ(stageIDs(chain), (Titles{"eq", "lonely", "split", "wrap", "plain"}));
    EXPECT_EQ(presetsSent(), sent);

    choose("plain", pluginStageMenuFlags(), "Remove");
    choose("lonely", pluginStageMenuFlags(), "Remove");
    EXPECT_EQ(stageIDs(chain), (Titles{"eq", "split", "wrap"}));

    sharedEngineConnection()->setNumberOfRecorders(0);
    choose("split", pluginStageMenuFlags(), "Remove");
    EXPECT_EQ(stageIDs(chain), (Titles{"eq", "wrap"}));
    EXPECT_EQ(alerts->shown().size(), 2u);
}

// The Touch Bar mark: on the chosen stereo/mono stage only, moved from a stage in a splitter's
// branch to one in the main chain and back, off again when the ticked item is chosen. Each
// choice sends "Preset.GUI.Update".
TEST_F(PluginPopupMenuTest, TheTouchBarMarkMovesAndTogglesOff) {
    using enum pluginMenuFlags;
    auto& chain = currentPreset()->plugins;
    auto top = stage("sm-top", subButtonType::stereoMono);
    auto split = stage("split", subButtonType::splitter);
    split->subGraph = SubGraph::initWithPluginID("Branch", "split", "Alpha-id");
    auto nested = stage("sm-nested", subButtonType::stereoMono);
    split->subGraph->plugins = {nested};
    chain.insert(chain.end(), {top, split});
    nested->touchBarEnabled = true;
    engineCalls();

    const auto toggle = [&](const std::string& id, appkit::ControlStateValue state) {
        auto m = menu(currentPreset()->storageID, id, PluginMenuFlagList{touchbar});
        auto item = std::make_shared<PluginPopUpMenuItem>("Add To Touch Bar", "addToTouchBar:", id, "");
        item->setState(state);
        m->addToTouchBar(item);
        return std::pair{top->touchBarEnabled, nested->touchBarEnabled};
    };
    using appkit::ControlStateValue;
    EXPECT_EQ(toggle("sm-top", ControlStateValue::off), std::pair(true, false));
    EXPECT_EQ(toggle("sm-nested", ControlStateValue::off), std::pair(false, true));
    EXPECT_EQ(toggle("sm-nested", ControlStateValue::on), std::pair(false, false));
    EXPECT_EQ(engineCalls(), (Titles{"Preset.GUI.Update", "Preset.GUI.Update", "Preset.GUI.Update"}));

    // A current preset the list does not hold: nothing changes, the engine still hears.
    top->touchBarEnabled = true;
    auto stray = PresetStruct::initWithID("stray-id", "Stray");
    auto strayStage = stage("sm-stray", subButtonType::stereoMono);
    stray->plugins = {strayStage};
    currentPreset() = stray;
    EXPECT_EQ(toggle("sm-stray", ControlStateValue::off), std::pair(true, false));
    EXPECT_FALSE(strayStage->touchBarEnabled);
    EXPECT_EQ(engineCalls(), Titles{"Preset.GUI.Update"});
}

// Only the four listed models have a Touch Bar, matched whole; this machine names none.
TEST(TouchBarModel, MatchesTheListedModelsExactly) {
    struct Case {
        const char* model;
        bool touchBar;
    };
    const Case cases[] = {
        {"MacBookPro13,2", true},  {"MacBookPro13,3", true},   {"MacBookPro14,2", true},    {"MacBookPro14,3", true},
        {"MacBookPro15,1", false}, {"MacBookPro13,1", false},  {"MacBookPro14,3 ", false},  {"MacBookPro14,3x", false},
        {"macbookpro13,2", false}, {"", false},                {"MacBookPro13,", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTouchBarModel(c.model), c.touchBar) << c.model;
    EXPECT_FALSE(isTouchBarModel());
}

// MARK: the unit list, its search and its keys

namespace {

atb::AudioComponentDescription unitCode(std::uint32_t n) { return {atb::fourCC("aufx"), n, atb::fourCC("tstm"), 0, 0}; }

appkit::Event key(std::uint16_t code, std::u16string characters, appkit::EventModifierFlags flags = 0,
                  appkit::EventType type = appkit::EventType::keyDown, bool repeat = false) {
    appkit::Event e;
    e.type = type;
    e.keyCode = code;
    e.modifierFlags = flags;
    e.isARepeat = repeat;
    e.charactersIgnoringModifiers = std::move(characters);
    return e;
}
const appkit::Event kDown = key(appkit::KeyCode::downArrow, u"\uF701");
const appkit::Event kUp = key(appkit::KeyCode::upArrow, u"\uF700");
const appkit::Event kReturn = key(appkit::KeyCode::returnKey, u"\r");
const appkit::Event kEscape = key(appkit::KeyCode::escape, u"\x1B");

// The catalogue of the add-a-stage walk, with a second "Reverb" from a maker that sorts later
// and a maker named like the "Delay" entry.
class PluginListTest : public PluginPopupMenuTest {
protected:
    PluginListTest() {
        installedAudioUnits() = {
            {unitCode(1), "Equaliser", "Stand-in Audio"}, {unitCode(2), "Compressor", "Stand-in Audio"},
            {unitCode(3), "Bass Shelf", "Lowfreq"},       {unitCode(4), "PARAMETRIC EQ", "Acme"},
            {unitCode(5), "Reverb", "Acme"},              {unitCode(6), "Tremolo", "Solo"},
            {unitCode(7), "Tape Eq", "Delay"},            {unitCode(8), "Reverb", "Zeta"},
        };
    }

    std::shared_ptr<PluginPopupMenu> addMenu() { return menu(currentPreset()->storageID, "", addPluginMenuFlags()); }
    // Types into the field as the user would: each edit reaches the menu.
    static void type(const std::shared_ptr<PluginPopupMenu>& m, const QString& text) {
        if (!m->searchField->text().isEmpty()) {
            m->searchField->selectAll();
            QTest::keyClick(m->searchField.data(), Qt::Key_Backspace);
        }
        if (!text.isEmpty()) QTest::keyClicks(m->searchField.data(), text);
    }
    // The titles below the search row's separator.
    static Titles list(const appkit::Menu& m) {
        Titles titles;
        const int first = m.indexOfItemWithTag(12345) + 2;
        for (int i = first; i < m.numberOfItems(); ++i) titles.push_back(m.itemAtIndex(i)->title());
        return titles;
    }
    static std::string highlighted(const appkit::Menu& m) {
        const auto item = m.highlightedItem();
        return item ? item->title() : "";
    }
};

}  // namespace

// Not searching: one entry per maker, A to Z, each with its units A to Z; searching: the matching
// units (name or maker, any letter case), flat and Z to A, equal names the later maker's first.
// The maker named like the "Delay" entry is left out either way; a maker of one unit adds it
// itself. Each edit of the field makes the list again.
TEST_F(PluginListTest, SearchAndSortTable) {
    const auto m = addMenu();
    ASSERT_NE(m->searchField, nullptr);
    EXPECT_EQ(m->itemWithTag(12345)->view()->findChild<CustomSearchField*>(), m->searchField.data());
    struct Case {
        QString typed;
        Titles listed;
        std::vector<std::uint32_t> codes;  // the results' subtypes, for equal titles
    };
    const Titles makers{"Acme", "Lowfreq", "Solo", "Stand-in Audio", "Zeta"};
    const Case cases[] = {
        {"", makers, {}},
        {"eq", {"PARAMETRIC EQ", "Equaliser", "Bass Shelf"}, {4, 1, 3}},
        {"EQ", {"PARAMETRIC EQ", "Equaliser", "Bass Shelf"}, {4, 1, 3}},
        {"reverb", {"Reverb", "Reverb"}, {8, 5}},
        {"stand", {"Equaliser", "Compressor"}, {1, 2}},
        {"delay", {}, {}},
        {"Tape", {}, {}},
        {"zzz", {}, {}},
        {"((", {}, {}},
        {QString(300, QChar('x')), {}, {}},
        {"", makers, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.left(20).toStdString());
        type(m, c.typed);
        EXPECT_EQ(m->searchValue, c.typed.toStdString());
        EXPECT_EQ(list(*m), c.listed);
        EXPECT_EQ(m->filteredItems.size(), c.codes.size());
        for (std::size_t i = 0; i < m->filteredItems.size() && i < c.codes.size(); ++i) {
            const auto item = std::dynamic_pointer_cast<PluginPopUpMenuItem>(m->filteredItems[i]);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(m->itemAtIndex(m->numberOfItems() - static_cast<int>(c.codes.size() - i)), item);
            EXPECT_EQ(item->componentDescription.componentSubType, c.codes[i]);
            EXPECT_EQ(item->action(), "addPlugin:");
            EXPECT_EQ(item->associatedPluginStorageID, currentPreset()->storageID);
        }
    }

    // The makers' submenus; only the maker of one unit carries it and the action.
    const auto maker = [&](const std::string& title) {
        return std::dynamic_pointer_cast<PluginPopUpMenuItem>(m->itemWithTitle(title));
    };
    ASSERT_NE(maker("Acme"), nullptr);
    EXPECT_EQ(maker("Acme")->submenu()->items().size(), 2u);
    EXPECT_EQ(maker("Acme")->submenu()->itemAtIndex(0)->title(), "PARAMETRIC EQ");
    EXPECT_TRUE(maker("Acme")->submenu()->itemAtIndex(1)->isEnabled());
    EXPECT_EQ(maker("Acme")->action(), "");
    EXPECT_EQ(maker("Acme")->componentDescription.componentSubType, 0u);
    EXPECT_EQ(maker("Solo")->action(), "addPlugin:");
    EXPECT_EQ(maker("Solo")->componentDescription.componentSubType, 6u);
    EXPECT_EQ(maker("Solo")->submenu()->itemAtIndex(0)->title(), "Tremolo");

    // The row is as wide as the menu less the inset, the field less two.
    const double width = m->size().width();
    EXPECT_EQ(m->searchConatinerView->width(), static_cast<int>(width) - 15);
    EXPECT_EQ(m->searchField->geometry(), QRect(15, 0, static_cast<int>(width) - 30, m->searchConatinerView->height()));
}

// Makers whose names differ only in letter case are separate entries, in catalogue order.
TEST_F(PluginListTest, MakersDifferingInCaseKeepCatalogueOrder) {
    installedAudioUnits() = {{unitCode(1), "Gate", "acme"}, {unitCode(2), "Reverb", "Acme"}, {unitCode(3), "Echo", "Bolt"}};
    EXPECT_EQ(list(*addMenu()), (Titles{"acme", "Acme", "Bolt"}));
    installedAudioUnits() = {{unitCode(2), "Reverb", "Acme"}, {unitCode(1), "Gate", "acme"}, {unitCode(3), "Echo", "Bolt"}};
    EXPECT_EQ(list(*addMenu()), (Titles{"Acme", "acme", "Bolt"}));
}

// A search shows no more results than the screen holds below the rows above the list; the last
// row, disabled and out of the arrows' reach, says how many more matched. "e" matches seven.
TEST_F(PluginListTest, ASearchShowsWhatTheScreenHoldsThenHowManyMore) {
    const auto m = addMenu();
    const int above = m->indexOfItemWithTag(12345) + 2;
    const Titles all{"Tremolo", "Reverb", "Reverb", "PARAMETRIC EQ", "Equaliser", "Compressor", "Bass Shelf"};
    struct Case {
        int onScreen;  // 0: no bound known
        Titles listed;
    };
    const Case cases[] = {
        {0, all},
        {above + 7, all},
        {above + 6, {"Tremolo", "Reverb", "Reverb", "PARAMETRIC EQ", "Equaliser", "\u2026and 2 more"}},
        {above + 1, {"Tremolo", "\u2026and 6 more"}},
        {1, {"Tremolo", "\u2026and 6 more"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onScreen);
        presenter->itemsOnScreenLimit = c.onScreen;
        type(m, "");
        type(m, "e");
        EXPECT_EQ(list(*m), c.listed);
        const bool more = c.listed.size() < all.size();
        EXPECT_EQ(m->filteredItems.size(), c.listed.size() - (more ? 1 : 0));
        const auto last = m->itemAtIndex(m->numberOfItems() - 1);
        EXPECT_EQ(last->isEnabled(), !more);
        m->currentSelectedRow = static_cast<std::int64_t>(m->filteredItems.size()) - 1;
        m->handleMenuKey(&kDown);  // past the last result: stays on it
        EXPECT_EQ(m->currentSelectedRow, static_cast<std::int64_t>(m->filteredItems.size()) - 1);
    }
    EXPECT_EQ(moreResultsTitle(19960), "\u2026and 19960 more");
}

// The arrows move the highlight through the search results only: without results up gives 0 and
// down −1; the ends clamp; after the results shrink, an up past the end resets to 0 and
// highlights nothing.
TEST_F(PluginListTest, ArrowTable) {
    struct Step {
        const char* typed;  // none: no edit
        const appkit::Event* key;
        std::optional<std::int64_t> row;
        std::string highlighted;
    };
    const Step steps[] = {
        {nullptr, &kUp, 0, ""},
        {nullptr, &kDown, -1, ""},
        {nullptr, &kDown, -1, ""},
        {"eq", &kDown, 0, "PARAMETRIC EQ"},
        {nullptr, &kDown, 1, "Equaliser"},
        {nullptr, &kDown, 2, "Bass Shelf"},
        {nullptr, &kDown, 2, "Bass Shelf"},
        {nullptr, &kUp, 1, "Equaliser"},
        {nullptr, &kUp, 0, "PARAMETRIC EQ"},
        {nullptr, &kUp, 0, "PARAMETRIC EQ"},
        {nullptr, &kDown, 1, "Equaliser"},
        {nullptr, &kDown, 2, "Bass Shelf"},
        {"param", &kUp, 0, ""},
        {nullptr, &kDown, 0, ""},
        {nullptr, &kUp, 0, ""},
    };
    const auto m = addMenu();
    int done = 0;
    presenter->dismiss([&](const std::shared_ptr<appkit::Menu>&) {
        for (const auto& step : steps) {
            SCOPED_TRACE(done);
            if (step.typed) type(m, step.typed);
            m->handleMenuKey(step.key);
            EXPECT_EQ(m->currentSelectedRow, step.row);
            EXPECT_EQ(highlighted(*m), step.highlighted);
            ++done;
        }
        m->handleMenuKey(nullptr);
        EXPECT_EQ(m->currentSelectedRow, 0);
    });
    m->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    EXPECT_EQ(done, static_cast<int>(std::size(steps)));
    EXPECT_EQ(m->currentSelectedRow, std::nullopt);  // cleared on closing
}

// The monitor takes only plain up and down arrows; with Command, Option or Control they reach
// the menu, and Return, Escape and typed keys always do.
TEST(MyMenuEventHandlerTest, ProcessInterceptedEventTable) {
    using appkit::EventType;
    struct Case {
        const char* name;
        appkit::Event event;
        bool taken;
    };
    const Case cases[] = {
        {"down", kDown, true},
        {"up", kUp, true},
        {"down repeated", key(125, u"\uF701", 0, EventType::keyDown, true), true},
        {"up with Shift", key(126, u"\uF700", 0x20000), true},
        {"down with Command", key(125, u"\uF701", 0x100000), false},
        {"up with Option", key(126, u"\uF700", 0x80000), false},
        {"down with Control", key(125, u"\uF701", 0x40000), false},
        {"down without characters", key(125, u""), false},
        {"left", key(123, u"\uF702"), false},
        {"Return", kReturn, false},
        {"Escape", kEscape, false},
        {"a letter", key(14, u"e"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(pluginMenuKeyMonitor().processInterceptedEvent(c.event), c.taken) << c.name;
}

// While the menu is open the monitor hands it every key first; an arrow with a modifier is passed
// on and still moves the selection. Return performs the highlighted result once and closes the
// menu; the monitor stops with the menu.
TEST_F(PluginListTest, TheOpenMenuSeesKeysFirstAndReturnPerformsOnce) {
    // Seen as it is sent, whoever answers the action.
    std::vector<std::shared_ptr<appkit::MenuItem>> performed;
    const auto sending = appkit::addMenuTrackingObserver(appkit::MenuTrackingNotification::willSendAction, nullptr,
                                                         [&](const appkit::MenuTrackingEvent& e) { performed.push_back(e.item); });
    const auto m = addMenu();
    std::vector<bool> taken;
    presenter->dismiss([&](const std::shared_ptr<appkit::Menu>&) {
        mainQueue.pump();
        type(m, "eq");
        taken.push_back(appkit::dispatchKeyEventToHandlers(kDown));
        taken.push_back(appkit::dispatchKeyEventToHandlers(key(125, u"\uF701", 0x100000)));
        EXPECT_EQ(m->currentSelectedRow, 1);
        EXPECT_EQ(highlighted(*m), "Equaliser");
        taken.push_back(appkit::dispatchKeyEventToHandlers(kReturn));
    });
    m->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    appkit::removeMenuTrackingObserver(sending);
    EXPECT_EQ(taken, (std::vector<bool>{true, false, false}));
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<PluginPopUpMenuItem>(performed[0])->componentDescription.componentSubType, 1u);
    // Closed: no key reaches the menu any more.
    EXPECT_FALSE(pluginMenuKeyMonitor().m_EventHandler);
    EXPECT_FALSE(pluginMenuKeyMonitor().eventCaputured);
    EXPECT_FALSE(appkit::dispatchKeyEventToHandlers(kDown));
    EXPECT_EQ(m->currentSelectedRow, std::nullopt);
}

// The step after opening shows the placeholder in an empty field that has the caret. Escape
// clears the search and rebuilds the whole menu with a new, empty row whose placeholder is not
// set again; it passes on, so the menu closes too.
TEST_F(PluginListTest, EscapeRebuildsWithAnEmptyField) {
    const auto m = addMenu();
    QPointer<CustomSearchField> first, second;
    presenter->dismiss([&](const std::shared_ptr<appkit::Menu>&) {
        first = m->searchField;
        EXPECT_EQ(first->placeholderText(), "");
        mainQueue.pump();
        EXPECT_EQ(first->placeholderText(), "Search Plugins");
        EXPECT_EQ(first->accessibleName(), "Search Plugins");
        EXPECT_EQ(first->text(), "");
        type(m, "eq");
        appkit::dispatchKeyEventToHandlers(kDown);
        EXPECT_FALSE(appkit::dispatchKeyEventToHandlers(kEscape));
        second = m->searchField;
        mainQueue.pump();
    });
    m->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->text(), "");
    EXPECT_EQ(second->placeholderText(), "");
    EXPECT_EQ(m->searchValue, "");
    EXPECT_EQ(m->currentSelectedRow, std::nullopt);
    EXPECT_TRUE(m->filteredItems.empty());
    EXPECT_EQ(list(*m), (Titles{"Acme", "Lowfreq", "Solo", "Stand-in Audio", "Zeta"}));
}

// The focus step queued on opening does nothing once the menu closed, or went.
TEST_F(PluginListTest, AFocusStepAfterTheCloseDoesNothing) {
    auto m = addMenu();
    presenter->dismiss();
    m->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr);
    QPointer<CustomSearchField> field = m->searchField;
    mainQueue.pump();
    EXPECT_TRUE(field.isNull() || field->placeholderText().isEmpty());

    // Shown by the platform, which keeps no hold on it afterwards.
    m = PluginPopupMenu::initWithStorageID(currentPreset()->storageID);
    m->menuFlags = addPluginMenuFlags();
    std::weak_ptr<PluginPopupMenu> gone = m;
    m->menuWillOpen(*m);
    m->menuDidClose(*m);
    m.reset();
    EXPECT_TRUE(gone.expired());
    mainQueue.pump();
}

// An empty catalogue lists nothing below the search row, searching or not.
TEST_F(PluginListTest, AnEmptyCatalogueListsNothing) {
    installedAudioUnits().clear();
    const auto m = addMenu();
    EXPECT_EQ(shown(m)->titles(), joined({kUtilityTitles, {"-", "", "-"}}));
    type(m, "eq");
    EXPECT_TRUE(list(*m).empty());
}

// The field tells its delegate of every edit the user makes, not of text set in code; taking
// the focus leaves the caret after a whole selection.
TEST(CustomSearchFieldTest, EditsReachTheDelegateAndTheCaretEndsAfterTheSelection) {
    struct Recorder final : appkit::SearchFieldDelegate {
        std::vector<QString> seen;
        void controlTextDidChange(QObject* object) override { seen.push_back(static_cast<appkit::SearchField*>(object)->text()); }
    };
    auto recorder = std::make_shared<Recorder>();
    CustomSearchField field;
    EXPECT_TRUE(field.isClearButtonEnabled());
    field.setDelegate(recorder);
    QTest::keyClicks(&field, "eq");
    field.setText("code");
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(recorder->seen, (std::vector<QString>{"e", "eq", "cod"}));
    field.setPlaceholderString("Search Plugins");
    EXPECT_EQ(field.accessibleName(), "Search Plugins");

    field.selectAll();
    EXPECT_TRUE(field.becomeFirstResponder());
    EXPECT_FALSE(field.hasSelectedText());
    EXPECT_EQ(field.cursorPosition(), 3);
    recorder.reset();
    QTest::keyClicks(&field, "x");  // a delegate gone is not told
    EXPECT_EQ(field.text(), "codx");
}

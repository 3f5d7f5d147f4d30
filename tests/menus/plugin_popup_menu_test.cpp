// The stage menu: the entries each opener's flags give, the utility entries, the rebuild on
// opening and the emptying after closing, and the remove, rename and Touch Bar actions with
// their refusals.
#include "PresetMenuTestSupport.h"
#include "buttons/CustomButtonNeighbours.h"
#include "menus/PluginPopupMenu.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PluginStorage.h"
#include "model/SubGraph.h"
#include "platform/audiotoolbox/AudioComponent.h"

using namespace presetmenutest;

namespace {

constexpr std::uint64_t kCommand = 0x100000;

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
    ~PluginPopupMenuTest() override { sharedEngineConnection()->setNumberOfRecorders(0); }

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
        return std::dynamic_pointer_cast<PluginPopupMenu>(customButtonNeighbours().makePluginPopupMenu(storageID, stageID, flags));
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
// stage. Every entry acts, the adding ones too.
TEST_F(PluginPopupMenuTest, EveryOpenerGivesItsEntries) {
    using enum pluginMenuFlags;
    const Titles stageHead{"Remove", "Rename", "-"};
    const Titles shortcuts{"Assign Shortcut", "Assign MIDI", "-"};
    const Titles adding = joined({kUtilityTitles, {"-"}});
    const Titles nested = {"Gain", "Stereo/Mono", "Audio In", "Audio Out", "Recorder", "Delay", "-"};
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
            if (item.separator) continue;
            EXPECT_TRUE(item.enabled) << item.title;
        }
        const auto built = menu(c.storageID, c.stageID, c.flags);
        for (const auto& entry : built->items()) {
            if (entry->isSeparatorItem()) continue;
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

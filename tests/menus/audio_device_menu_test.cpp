// The device menu: what it lists for each direction, what its rows put on top of it, what
// choosing an entry does to the current preset and the engine at each of the four places, the
// refusal during a recording, renaming the row, and emptying the menu after it closed.
#include <utility>

#include "DeviceMenuTestSupport.h"
#include "buttons/MainOutputButton.h"
#include "devices/OutputChoice.h"
#include "model/ChannelRouting.h"
#include "plugins/PluginPopUpMenuItem.h"

using devmenutest::DeviceMenuTest;
using devmenutest::itemAt;
using devmenutest::kSixteen;
using Routing = ChannelRouting::Routing;
using Titles = std::vector<std::string>;

namespace {

Titles titlesOf(const appkit::Menu& menu) { return appkit::ScriptedMenuPresenter::render(menu).titles(); }

std::shared_ptr<outputMenuItem> entryAt(const std::shared_ptr<appkit::Menu>& menu, const Titles& path) {
    return std::dynamic_pointer_cast<outputMenuItem>(itemAt(menu, path));
}

// Whether the effects table was rebuilt from the current preset since the last look: only that
// rebuild ends the table's list with the main output row. The list is emptied for the next look.
bool effectsTableRebuilt(enginetest::FakeTable& effects) {
    const auto rows = std::exchange(effects.containerButtons, {});
    return !rows.empty() && dynamic_cast<MainOutputButton*>(rows.back().get()) != nullptr;
}

}  // namespace

// Each direction lists its devices in the system's order, the application's own left out, each
// name cut to 16 characters (never inside one); each device holds its channel pairs (an odd last
// channel and a single channel have none) and each pair its two channels.
TEST_F(DeviceMenuTest, ListsTheDevicesOfItsDirectionWithPairsAndChannels) {
    const auto outputs = filled(AudioMenuType::mainOutput, false);
    EXPECT_EQ(titlesOf(*outputs), (Titles{"Built-in Output", "Studio Monitors", "Odd Box", "Mono Speaker",
                                         "Twenty-Four Char...", kSixteen,
                                         "Mixer \U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA"
                                         "\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA"
                                         "\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA"
                                         "\U0001F1E9\U0001F1EA..."}));
    const auto inputs = filled(AudioMenuType::input, true, "in1");
    EXPECT_EQ(titlesOf(*inputs), (Titles{"Odd Box", "Desk Mic"}));

    struct Case {
        std::shared_ptr<AudioDeviceMenu> menu;
        Titles device;
        Titles pairs;
    };
    const Case cases[] = {
        {outputs, {"Studio Monitors"}, {"1-2", "3-4", "5-6"}},
        {outputs, {"Odd Box"}, {"1-2"}},
        {outputs, {"Mono Speaker"}, {}},
        {inputs, {"Odd Box"}, {"1-2"}},
        {inputs, {"Desk Mic"}, {"1-2"}},
    };
    for (const auto& c : cases) {
        const auto item = itemAt(c.menu, c.device);
        ASSERT_TRUE(item && item->submenu()) << c.device[0];
        EXPECT_EQ(titlesOf(*item->submenu()), c.pairs) << c.device[0];
    }
    EXPECT_EQ(titlesOf(*itemAt(outputs, {"Studio Monitors", "3-4"})->submenu()), (Titles{"3", "4"}));
}

// Every entry carries the device, the menu's stage and place, and the routing it stands for.
TEST_F(DeviceMenuTest, EntriesCarryTheDeviceAndTheirRouting) {
    const auto menu = filled(AudioMenuType::audioOutput, false, "out1");
    const auto monitors = deviceIDForUID("monitors");
    struct Case {
        Titles path;
        Routing routing;
    };
    const Case cases[] = {
        {{"Studio Monitors"}, {{"input", {{0, 0}, {1, 1}}}, {"output", {{0, 0}, {1, 1}}}}},
        {{"Studio Monitors", "3-4"}, {{"input", {{2, 0}, {3, 1}}}, {"output", {{0, 2}, {1, 3}}}}},
        {{"Studio Monitors", "5-6", "5"}, {{"input", {{4, 0}, {4, 1}}}, {"output", {{0, 4}, {1, 4}}}}},
        {{"Studio Monitors", "5-6", "6"}, {{"input", {{5, 0}, {5, 1}}}, {"output", {{0, 5}, {1, 5}}}}},
    };
    for (const auto& c : cases) {
        const auto entry = entryAt(menu, c.path);
        ASSERT_TRUE(entry) << c.path.back();
        EXPECT_EQ(entry->routing, c.routing) << c.path.back();
        EXPECT_EQ(entry->device, "monitors");
        EXPECT_EQ(entry->id, monitors);
        EXPECT_EQ(entry->associatedPluginID, "out1");
        EXPECT_EQ(entry->menuType, AudioMenuType::audioOutput);
        EXPECT_EQ(entry->preset, "");
        EXPECT_EQ(entry->action(), "audioDeviceSelect:");
    }
    // Filling again starts afresh.
    menu->menuWillOpen(*menu);
    EXPECT_EQ(menu->numberOfItems(), 7);
}

TEST_F(DeviceMenuTest, InitialisersGiveTheirDefaults) {
    const auto rowMenu = AudioDeviceMenu::initWithPluginID(true, "in1");
    EXPECT_EQ(rowMenu->title(), "");
    EXPECT_EQ(rowMenu->associatedPluginID, "in1");
    EXPECT_TRUE(rowMenu->isInput);
    EXPECT_FALSE(rowMenu->isSubOutput);
    EXPECT_EQ(rowMenu->menuType, AudioMenuType::input);
    EXPECT_EQ(rowMenu->numberOfItems(), 0);
    EXPECT_EQ(rowMenu->delegate(), nullptr);  // so the platform never empties it behind the rows' items

    const auto shared = sharedAudioDeviceMenu();
    EXPECT_EQ(shared, sharedAudioDeviceMenu());
    EXPECT_EQ(shared->associatedPluginID, "");
    EXPECT_FALSE(shared->isInput);
    EXPECT_EQ(shared->menuType, AudioMenuType::mainOutput);
    EXPECT_EQ(shared->numberOfItems(), 0);
    EXPECT_EQ(AudioDeviceMenu::initWithTitle("Devices")->title(), "Devices");
}

// Each of the four rows opens a menu of its place with "Routing", "Rename" and a separator on top
// of the devices, installed as its menu and popped up under it.
TEST_F(DeviceMenuTest, RowsOpenTheirMenuWithRoutingAndRenameOnTop) {
    struct Case {
        AudioMenuType type;
        const char* pluginID;
        bool isInput;
        const char* menuPluginID;
        const char* firstDevice;
    };
    const Case cases[] = {
        {AudioMenuType::mainOutput, "", false, "", "Built-in Output"},
        {AudioMenuType::subGraphOutput, "split1", false, "split1", "Built-in Output"},
        {AudioMenuType::input, "in1", true, "in1", "Odd Box"},
        {AudioMenuType::audioOutput, "out1", false, "out1", "Built-in Output"},
    };
    for (const auto& c : cases) {
        const auto r = row("Row", c.pluginID);
        const auto menu = openAudioDeviceMenu(r, c.type);
        ASSERT_TRUE(menu);
        EXPECT_EQ(r->menu, menu);
        EXPECT_EQ(r->openings, 1);
        EXPECT_EQ(menu->menuType, c.type);
        EXPECT_EQ(menu->isInput, c.isInput);
        EXPECT_EQ(menu->associatedPluginID, c.menuPluginID);

        const auto& shown = presenter->shown().back();
        EXPECT_EQ(shown.menu, menu);
        EXPECT_EQ(shown.view, r.get());
        const Titles titles = shown.rendered.titles();
        ASSERT_GE(titles.size(), 4u);
        EXPECT_EQ((Titles(titles.begin(), titles.begin() + 4)), (Titles{"Routing", "Rename", "-", c.firstDevice}));
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Routing"), 1);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Rename"), 1);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "-"), 1);

        // The routing submenu holds one item: the routing view.
        const auto& routing = shown.rendered.items[0];
        ASSERT_EQ(routing.submenu.size(), 1u);
        EXPECT_NE(routing.submenu[0].view, nullptr);
        const auto rename = std::dynamic_pointer_cast<PluginPopUpMenuItem>(menu->itemAtIndex(1));
        ASSERT_TRUE(rename);
        EXPECT_EQ(rename->action(), "renameOutput:");
        EXPECT_EQ(rename->associatedPluginID, c.pluginID);
        EXPECT_EQ(rename->associatedPluginStorageID, std::string("chain-") + c.pluginID);
        EXPECT_TRUE(rename->isEnabled());
    }
}

// A menu that already has "Rename" gets no second one; the separator still goes under "Routing".
TEST_F(DeviceMenuTest, RenameIsAddedOnce) {
    const auto r = row("Row", "out1");
    const auto menu = filled(AudioMenuType::audioOutput, false, "out1");
    addRoutingMenuItems(menu, *r, AudioMenuType::audioOutput);
    addRoutingMenuItems(menu, *r, AudioMenuType::audioOutput);
    const Titles titles = titlesOf(*menu);
    EXPECT_EQ((Titles(titles.begin(), titles.begin() + 5)), (Titles{"Routing", "Routing", "-", "Rename", "-"}));
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Rename"), 1);
}

// Choosing an entry puts the device and its routing where the menu's place says, rebuilds the
// effects table, and loads the preset in the engine; its answer rebuilds and refreshes again.
TEST_F(DeviceMenuTest, ChoosingAnEntryChangesThePresetAtItsPlace) {
    struct Case {
        AudioMenuType type;
        bool isInput;
        const char* pluginID;
        Titles path;
        std::function<void()> check;
    };
    const Routing pair34{{"input", {{0, 2}, {1, 3}}}};
    const Case cases[] = {
        {AudioMenuType::mainOutput, false, "", {"Studio Monitors", "3-4", "4"},
         [&] {
             EXPECT_EQ(preset->associatedOutputUID, "monitors");
             EXPECT_EQ(preset->associatedOutputName, "Studio Monitors");
             EXPECT_EQ(preset->associatedChannelLayout->routing, (Routing{{"input", {{0, 3}, {1, 3}}}}));
             // The choice joins the output history with its layout.
             const auto history = sharedDefaults().value("Output History");
             ASSERT_TRUE(history && history->array() && !history->array()->empty());
             const auto& last = *history->array()->back().dictionary();
             EXPECT_EQ(last.at("Output Device"), fnd::Value("monitors"));
             EXPECT_EQ(routingFromValue(last.at("Channel Layout")), (Routing{{"input", {{0, 3}, {1, 3}}}}));
         }},
        {AudioMenuType::subGraphOutput, false, "split1", {"Studio Monitors", "3-4"},
         [&] {
             const auto& branch = *splitter->subGraph;
             EXPECT_EQ(branch.subGraphOutputUID, "monitors");
             EXPECT_EQ(branch.associatedOutputName, "Studio Monitors");
             EXPECT_EQ(branch.subGraphOutputLayout->routing, pair34);
         }},
        {AudioMenuType::input, true, "in1", {"Odd Box", "1-2"},
         [&] {
             EXPECT_EQ(audioIn->associatedAudioDeviceUID, "odd");
             EXPECT_EQ(audioIn->associatedAudioDeviceName, "Odd Box");
             EXPECT_FALSE(audioIn->userInit);
             const std::vector<std::vector<int>> pairs{{0, 0}, {1, 1}};
             EXPECT_EQ(audioIn->routing->routing, (Routing{{"input", pairs}, {"output", pairs}}));
         }},
        {AudioMenuType::audioOutput, false, "out2", {"Studio Monitors", "3-4"},
         [&] {
             EXPECT_EQ(branchOut->associatedAudioDeviceUID, "monitors");
             EXPECT_EQ(branchOut->associatedAudioDeviceName, "Studio Monitors");
             EXPECT_EQ(branchOut->routing->routing, pair34);
             EXPECT_EQ(audioOut->associatedAudioDeviceUID, "");  // the other audio-out stage stays
         }},
    };
    for (const auto& c : cases) {
        audioIn->userInit = true;
        const auto menu = filled(c.type, c.isInput, c.pluginID);
        const auto entry = entryAt(menu, c.path);
        ASSERT_TRUE(entry) << c.path.back();
        neighbours.calls.clear();
        menu->audioDeviceSelect(entry);
        c.check();
        EXPECT_TRUE(effectsTableRebuilt(*neighbours.effects));
        EXPECT_EQ(engineCalls(), (Titles{"Preset.Load"}));
        answerPresetLoad();
        // The answer rebuilds the effects table again, and the changed preset the main window.
        EXPECT_TRUE(effectsTableRebuilt(*neighbours.effects));
        EXPECT_EQ(neighbours.calls, (Titles{"reloadMainMenu"}));
    }
    EXPECT_TRUE(alerts->shown().empty());
}

// The entries are chosen as a person chooses them: through the shown menu, pairs and devices too.
TEST_F(DeviceMenuTest, AChoiceThroughTheShownMenuReachesThePreset) {
    const auto r = row("Main", "");
    presenter->choose({"Odd Box"});
    openAudioDeviceMenu(r, AudioMenuType::mainOutput);
    EXPECT_EQ(preset->associatedOutputUID, "odd");
    EXPECT_EQ(preset->associatedChannelLayout->routing, (Routing{{"input", {{0, 0}, {1, 1}}}}));
    presenter->choose({"Studio Monitors", "5-6"});
    openAudioDeviceMenu(r, AudioMenuType::mainOutput);
    EXPECT_EQ(preset->associatedChannelLayout->routing, (Routing{{"input", {{0, 4}, {1, 5}}}}));
}

// A stage or splitter no longer in the preset changes nothing, but the table is still rebuilt
// and the preset still loaded; an item that is no device entry does nothing at all.
TEST_F(DeviceMenuTest, AChoiceForAStageThatIsGoneChangesNothing) {
    for (const auto type : {AudioMenuType::subGraphOutput, AudioMenuType::input, AudioMenuType::audioOutput}) {
        const bool isInput = type == AudioMenuType::input;
        const auto menu = filled(type, isInput, "gone");
        const auto before = *fnd::KeyedArchiver::archivedData(fnd::Object(preset));
        menu->audioDeviceSelect(entryAt(menu, {isInput ? "Desk Mic" : "Studio Monitors", "1-2"}));
        EXPECT_EQ(*fnd::KeyedArchiver::archivedData(fnd::Object(preset)), before);
        EXPECT_TRUE(effectsTableRebuilt(*neighbours.effects));
        EXPECT_EQ(engineCalls(), (Titles{"Preset.Load"}));
    }
    // An audio-out choice never lands on a stage of another kind with that id.
    const auto menu = filled(AudioMenuType::audioOutput, false, "in1");
    menu->audioDeviceSelect(entryAt(menu, {"Studio Monitors", "1-2"}));
    EXPECT_EQ(audioIn->associatedAudioDeviceUID, "");
    EXPECT_EQ(engineCalls(), (Titles{"Preset.Load"}));

    effectsTableRebuilt(*neighbours.effects);
    neighbours.calls.clear();
    menu->audioDeviceSelect(std::make_shared<appkit::MenuItem>("Studio Monitors"));
    EXPECT_TRUE(neighbours.effects->containerButtons.empty());
    EXPECT_TRUE(neighbours.calls.empty());
    EXPECT_TRUE(engineCalls().empty());
}

// During a recording every choice is refused with the alert; preset, table and engine stay.
TEST_F(DeviceMenuTest, ARecordingRefusesEveryChoice) {
    engine.engine->setNumberOfRecorders(1);
    const auto before = *fnd::KeyedArchiver::archivedData(fnd::Object(preset));
    const auto menu = filled(AudioMenuType::mainOutput, false);
    neighbours.calls.clear();
    for (const Titles& path : {Titles{"Studio Monitors"}, Titles{"Studio Monitors", "3-4"}, Titles{"Odd Box", "1-2", "2"}}) {
        menu->audioDeviceSelect(entryAt(menu, path));
    }
    ASSERT_EQ(alerts->shown().size(), 3u);
    const auto alert = alerts->shown()[0];
    EXPECT_EQ(alert.messageText, "You can't change outputs during an active recording session!");
    EXPECT_EQ(alert.informativeText, std::nullopt);
    EXPECT_EQ(alert.style, appkit::AlertStyle::Critical);
    EXPECT_EQ(alert.buttons, (Titles{"Cancel"}));
    EXPECT_EQ(alert.iconName, "AppIcon");
    EXPECT_EQ(*fnd::KeyedArchiver::archivedData(fnd::Object(preset)), before);
    EXPECT_FALSE(sharedDefaults().value("Output History").has_value());
    EXPECT_TRUE(neighbours.effects->containerButtons.empty());
    EXPECT_TRUE(neighbours.calls.empty());
    EXPECT_TRUE(engineCalls().empty());
}

// "Rename" edits the title of the first row of the window whose menu this menu is; other rows,
// and a menu no row keeps, start nothing.
TEST_F(DeviceMenuTest, RenameEditsTheTitleOfTheRowWhoseMenuItIs) {
    const auto other = row("Other", "in1");
    const auto output = row("Output", "out1");
    auto nested = std::make_shared<enginetest::FakeTable>();
    const auto branch = std::make_shared<devmenutest::FakeRow>("Branch", "split1");
    nested->buttons = {branch};
    neighbours.subChains = {nested};
    openAudioDeviceMenu(other, AudioMenuType::input);
    presenter->choose({"Rename"});
    openAudioDeviceMenu(branch, AudioMenuType::subGraphOutput);
    EXPECT_TRUE(branch->field->doubleClickEditing);
    EXPECT_EQ(branch->field->myDelegate.lock(), branch);
    EXPECT_FALSE(other->field->doubleClickEditing);
    EXPECT_FALSE(output->field->doubleClickEditing);
    branch->field->cancelOperation();

    const auto orphan = filled(AudioMenuType::audioOutput, false, "out1");
    addRoutingMenuItems(orphan, *output, AudioMenuType::audioOutput);
    orphan->renameOutput(orphan->itemAtIndex(1));
    EXPECT_FALSE(output->field->doubleClickEditing);
}

// The menu empties itself only on the next turn of the main queue after it closed, so the
// chosen entry's action still finds it full.
TEST_F(DeviceMenuTest, ClosingEmptiesTheMenuAfterTheChoice) {
    const auto menu = filled(AudioMenuType::mainOutput, false);
    menu->menuDidClose(*menu);
    EXPECT_EQ(menu->numberOfItems(), 7);
    menu->audioDeviceSelect(entryAt(menu, {"Studio Monitors", "1-2", "2"}));
    EXPECT_EQ(preset->associatedOutputUID, "monitors");
    mainQueue.pump();
    EXPECT_EQ(menu->numberOfItems(), 0);

    // A menu gone by then is simply not emptied.
    auto gone = filled(AudioMenuType::mainOutput, false);
    gone->menuDidClose(*gone);
    gone.reset();
    mainQueue.pump();
}

TEST_F(DeviceMenuTest, DeviceTitlesAreCutToSixteenCharacters) {
    EXPECT_EQ(deviceMenuTitle(""), "");
    EXPECT_EQ(deviceMenuTitle(kSixteen), kSixteen);
    EXPECT_EQ(deviceMenuTitle(devmenutest::kLongName), "Twenty-Four Char...");
    // Characters, not bytes: sixteen accented letters stay whole, a seventeenth is cut.
    EXPECT_EQ(deviceMenuTitle("ÄÖÜäöüßÉÈÊéèêÀÂà"), "ÄÖÜäöüßÉÈÊéèêÀÂà");
    EXPECT_EQ(deviceMenuTitle("ÄÖÜäöüßÉÈÊéèêÀÂàâ"), "ÄÖÜäöüßÉÈÊéèêÀÂà...");
    // A letter with a combining accent is one character.
    EXPECT_EQ(deviceMenuTitle("Cafe\u0301 Speakers Left Channel"), "Cafe\u0301 Speakers Le...");
}

// The shortcut registry core: bindings from wrappers, removal, and what goes live.
#include "RecordsTestSupport.h"

using namespace support;

using ShortcutRegistry = RecordsTest;

// The unrelated binding "other" is there to show that only the ids named by the wrapper are
// touched: it has to survive both calls and keep its place at the front.
TEST_F(ShortcutRegistry, AddShortcutsReplacesTheBindingsOfTheWrappersIds) {
    addBinding("other", 1, 1);
    addBinding("main", std::nullopt, std::nullopt, std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 1, 1}, "old"));
    ASSERT_EQ(bindingIDs(), (std::vector<std::string>{"other", "main"}));

    ShortcutWrapper wrapper("main", "second");
    wrapper.mainButtonKeyCode = 4;
    wrapper.mainButtonModifier = 8;
    // The secondary side gets a packet and no key code, so its binding must come out with a packet
    // and an empty shortcut, the mirror image of the main side.
    wrapper.secondaryButtonMidiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 2, 3}, "in");
    shortcutManager().addShortcuts(wrapper, "preset-1");

    // "main" was already last, so this order holds whether its binding is replaced in place or
    // removed and appended again.
    ASSERT_EQ(bindingIDs(), (std::vector<std::string>{"other", "main", "second"}));
    const auto main = shortcutManager().firstBinding("main");
    ASSERT_TRUE(main->shortcut);
    EXPECT_EQ(*main->shortcut, KeyShortcut(4, 8));
    EXPECT_FALSE(main->midiPacket);  // the old binding is gone, not merged
    EXPECT_EQ(main->presetID, "preset-1");
    const auto second = shortcutManager().firstBinding("second");
    EXPECT_FALSE(second->shortcut);
    // This compares shared pointers, not bytes: the binding must hold the wrapper's own packet
    // object, and an equal copy would fail.
    EXPECT_EQ(second->midiPacket, wrapper.secondaryButtonMidiPacket);
    EXPECT_TRUE(monitor->registered.empty());  // nothing goes live before registerShortcuts

    // Adding the same wrapper again keeps one binding per id.
    shortcutManager().addShortcuts(wrapper, "preset-1");
    EXPECT_EQ(bindingIDs(), (std::vector<std::string>{"other", "main", "second"}));
}

// Each side is judged alone, and half a key shortcut counts as none: the main side lacks the
// modifier, the secondary side the key code.
TEST_F(ShortcutRegistry, ASideWithoutACompleteKeyShortcutOrPacketGetsNoBinding) {
    ShortcutWrapper wrapper("main", "second");
    wrapper.mainButtonKeyCode = 4;         // no modifier flags
    wrapper.secondaryButtonModifier = 8;   // no key code
    shortcutManager().addShortcuts(wrapper, std::nullopt);
    EXPECT_TRUE(shortcutManager().notifications.empty());

    // The main side still has key code 4 without a modifier, so the packet alone earns it a
    // binding, and that binding must not pick up a half-made shortcut.
    wrapper.mainButtonMidiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 1, 1}, "in");
    shortcutManager().addShortcuts(wrapper, std::nullopt);
    ASSERT_EQ(bindingIDs(), std::vector<std::string>{"main"});
    EXPECT_FALSE(shortcutManager().firstBinding("main")->shortcut);
}

TEST_F(ShortcutRegistry, RemoveShortcutTakesTheFirstBindingOutOfEverything) {
    auto pads = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 21, 127}, "Pads");
    // Two bindings with one id, as a recorder may leave them.
    auto& bindings = shortcutManager().notifications;
    bindings.push_back(ShortcutNotification::initWithID("stage", std::make_shared<KeyShortcut>(7, 9), pads));
    bindings.push_back(ShortcutNotification::initWithID("stage", std::make_shared<KeyShortcut>(3, 3), nullptr));
    // Put live directly in the monitor, so that the removal below has a registration to take down.
    monitor->registerShortcut("stage", std::make_shared<KeyShortcut>(7, 9));

    // A missing id and an unknown one must both change nothing: the two bindings stay and no
    // feedback is sent.
    shortcutManager().removeShortcut(std::nullopt);
    shortcutManager().removeShortcut(std::string("unknown"));
    EXPECT_EQ(shortcutManager().notifications.size(), 2u);
    EXPECT_TRUE(monitor->feedback.empty());

    shortcutManager().removeShortcut(std::string("stage"));
    ASSERT_EQ(shortcutManager().notifications.size(), 1u);
    // Only the first of the two bindings goes; the one left is recognised by its shortcut (3, 3).
    EXPECT_EQ(*shortcutManager().firstBinding("stage")->shortcut, KeyShortcut(3, 3));
    // The live registration ends even though a second binding with the same id remains.
    EXPECT_TRUE(monitor->registered.empty());
    ASSERT_EQ(monitor->feedback.size(), 1u);
    EXPECT_EQ(monitor->feedback[0].endpoint, "Pads");
    // The feedback repeats the packet's first two bytes and sets the third to zero, so B0 15 7F is
    // answered with B0 15 00 on the packet's own endpoint.
    EXPECT_EQ(monitor->feedback[0].message, (std::vector<std::uint8_t>{0xB0, 21, 0}));

    // A packet too short to answer is dropped with its binding, silently.
    shortcutManager().notifications.clear();
    addBinding("short", std::nullopt, std::nullopt, std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xF8}, "Clock"));
    shortcutManager().removeShortcut(std::string("short"));
    EXPECT_TRUE(shortcutManager().notifications.empty());
    // The monitor was not cleared, so the count of one is the feedback from "stage"; the one-byte
    // packet added none.
    EXPECT_EQ(monitor->feedback.size(), 1u);
}

TEST_F(ShortcutRegistry, RegisterShortcutsMakesLiveWhatMayFireNow) {
    auto current = PresetStruct::initWithID("A", "A");
    auto other = PresetStruct::initWithID("B", "B");
    auto splitter = stage("split", subButtonType::splitter);
    auto branchStage = stage("in branch");
    // The stage sits in the splitter's nested graph, so it is found only if the search goes below
    // the top level of the current preset.
    splitter->subGraph->plugins.push_back(branchStage);
    auto ownStage = stage("own");
    current->plugins = {ownStage, splitter};
    auto otherStage = stage("elsewhere");
    other->plugins = {otherStage};
    globalPresets() = {current, other};
    currentPreset() = current;

    // Ids reach registerShortcuts through the wrappers that hold a key shortcut.
    auto keyed = [](ShortcutWrapper& w, std::uint64_t code) {
        w.mainButtonKeyCode = code;
        w.mainButtonModifier = 0x100;
        // The id needs both parts here: the wrapper leads to it, and the binding under the same id
        // supplies the shortcut.
        addBinding(w.mainButtonID, code, 0x100);
    };
    keyed(*ownStage->shortcuts, 1);
    keyed(*branchStage->shortcuts, 2);
    // Keyed as fully as the others, but its preset is not the current one, so it must be missing
    // from the live list.
    keyed(*otherStage->shortcuts, 3);
    keyed(*other->shortcuts, 4);
    keyed(*other->mainOutputShortcut, 5);
    // No wrapper in this setup carries this id, yet it is expected to go live, last in the list.
    addBinding(std::string(kGlobalBypassShortcutID), 6, 0x100);
    keyed(*splitter->shortcuts, 0);      // key code 0 never goes live
    addBinding(current->shortcuts->mainButtonID, std::nullopt, std::nullopt,
         std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 1, 1}, "in"));  // MIDI only
    // It has no binding, so its absence below shows that earlier registrations are dropped rather
    // than added to.
    monitor->registerShortcut("stale", std::make_shared<KeyShortcut>(9, 9));

    shortcutManager().registerShortcuts();

    std::vector<std::string> live;
    for (const auto& r : monitor->registered) live.push_back(r.shortcutID);
    // The order counts as well: the current preset's stages in graph order, then the other
    // preset's own shortcut and its main output, then the bypass.
    EXPECT_EQ(live, (std::vector<std::string>{ownStage->shortcuts->mainButtonID, branchStage->shortcuts->mainButtonID,
                                              other->shortcuts->mainButtonID, other->mainOutputShortcut->mainButtonID,
                                              "globalBypassButton"}));
    // Only the ids that belong to the other preset itself are listed, not those of stages or the
    // global bypass.
    EXPECT_EQ(shortcutManager().presetShortcutIDs,
              (std::vector<std::string>{other->shortcuts->mainButtonID, other->mainOutputShortcut->mainButtonID}));
}

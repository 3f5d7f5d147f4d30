// The shortcut registry end to end: bindings fired by key presses through the global-shortcut
// monitor and by MIDI messages, MIDI learn, and the bindings' own identity.
#include <map>
#include <optional>

#include "ShortcutsTestSupport.h"
#include "model/GuiLog.h"
#include "model/PluginSettings.h"
#include "model/PresetStruct.h"
#include "model/SubGraph.h"
#include "tests/support/FakeMainWindow.h"

using support::FakeElement;

namespace {

constexpr std::uint64_t kCommand = appkit::kEventModifierFlagCommand;
constexpr std::uint64_t kOption = appkit::kEventModifierFlagOption;

// A plug-in stage for a preset. Passing subButtonType::splitter marks one that holds further
// stages in its subGraph.
std::shared_ptr<PluginSettings> stage(subButtonType kind = subButtonType::none) {
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    s->subType = kind;
    return s;
}

// Wraps the bytes as they are, without the input filter, so the tests can hand the registry
// messages that are too short or empty.
std::shared_ptr<MyMidiPacket> midi(std::vector<std::uint8_t> bytes, std::string source) {
    return std::make_shared<MyMidiPacket>(std::move(bytes), std::move(source));
}

}  // namespace

using ShortcutRegistry = ShortcutsTest;

// Whether a key shortcut is live depends on where its wrapper sits. Stages count only in the
// current preset, nested ones included; shortcuts of a preset itself and the global bypass count
// whichever preset is current.
TEST_F(ShortcutRegistry, KeyShortcutsGoLiveForWhatMayFireNow) {
    auto presetA = PresetStruct::initWithID("A", "A");
    auto presetB = PresetStruct::initWithID("B", "B");
    auto ownStage = stage();
    auto splitter = stage(subButtonType::splitter);
    auto nestedStage = stage();
    // Reached only through the splitter, so the stage is found only if the search goes down into
    // sub-graphs.
    splitter->subGraph->plugins.push_back(nestedStage);
    presetA->plugins = {ownStage, splitter};
    auto otherStage = stage();
    presetB->plugins = {otherStage};
    globalPresets() = {presetA, presetB};
    currentPreset() = presetA;
    ShortcutWrapper globalBypass{std::string(kGlobalBypassShortcutID), ""};

    // One shortcut and whether its key should fire with preset A current and with B current. Key
    // codes differ from row to row, so a press can fire its own row alone.
    struct Row {
        const char* what;
        ShortcutWrapper* wrapper;
        std::uint64_t keyCode, flags;
        bool liveWithA, liveWithB;
    };
    const std::vector<Row> rows = {
        {"current stage", ownStage->shortcuts.get(), 3, kCommand, true, false},
        {"nested stage", nestedStage->shortcuts.get(), 2, kCommand | kOption, true, false},
        {"other preset's stage", otherStage->shortcuts.get(), 4, kCommand, false, true},
        {"preset row", presetA->shortcuts.get(), 5, kCommand, true, true},
        {"other preset's main output", presetB->mainOutputShortcut.get(), 6, kCommand, true, true},
        {"global bypass", &globalBypass, 7, kCommand, true, true},
        {"key code 0", splitter->shortcuts.get(), 0, kCommand, false, false},
        {"modifiers 0", presetA->mainOutputShortcut.get(), 8, 0, false, false},
    };
    for (const auto& row : rows) {
        row.wrapper->mainButtonKeyCode = row.keyCode;
        row.wrapper->mainButtonModifier = row.flags;
        // The binding has to exist before the element is attached, since attachListener looks it
        // up by id. Rows of preset B are bound under "A" as well, so the preset id in a binding
        // cannot be what decides whether it goes live.
        shortcutManager().addShortcuts(*row.wrapper, "A");
        shortcutManager().attachListener(element(row.wrapper->mainButtonID), row.wrapper->mainButtonID);
    }
    FakeMainWindow window;
    window.present = true;

    // Registers afresh and then presses the keys of all rows. A row that is not live must fire
    // nothing, which also shows that combinations of the preset before have been dropped.
    auto check = [&](bool withA) {
        shortcutManager().registerShortcuts();
        for (const auto& row : rows) {
            const bool live = withA ? row.liveWithA : row.liveWithB;
            EXPECT_EQ(press(row.keyCode, row.flags),
                      live ? std::vector<std::string>{row.wrapper->mainButtonID} : std::vector<std::string>{})
                << row.what << (withA ? " with A" : " with B");
        }
    };
    check(true);
    currentPreset() = presetB;  // the switch: A's stages go, the preset-level shortcuts stay
    check(false);
    // One relink of the main window for each of the two registerShortcuts calls.
    EXPECT_EQ(window.relinks, 2);
    // Kept in their bindings, though never live.
    EXPECT_EQ(shortcutManager().firstBinding(splitter->shortcuts->mainButtonID)->shortcut->keyCode, 0u);
    // Zero as key code or as modifiers keeps a shortcut from going live, but its binding stays in
    // the registry with the stored values.
    EXPECT_EQ(shortcutManager().firstBinding(presetA->mainOutputShortcut->mainButtonID)->shortcut->modifierFlags, 0u);
}

TEST_F(ShortcutRegistry, DuplicateIdsFireOnceEachAndEqualCombinationsGoToTheLaterBinding) {
    auto preset = PresetStruct::initWithID("P", "P");
    globalPresets() = {preset};
    currentPreset() = preset;
    const std::string id = preset->shortcuts->mainButtonID;
    const std::string otherID = preset->mainOutputShortcut->mainButtonID;
    // Two bindings of one id, both fired by its key shortcut.
    auto twin = element(id);
    shortcutManager().registerShortcutNotification(element(id), std::make_shared<KeyShortcut>(1, kCommand), nullptr, "P");
    shortcutManager().registerShortcutNotification(twin, std::make_shared<KeyShortcut>(1, kCommand), nullptr, "P");
    preset->shortcuts->mainButtonKeyCode = 1;
    preset->shortcuts->mainButtonModifier = kCommand;
    // Another id on the same combination, later in the list, holds it.
    shortcutManager().registerShortcutNotification(element(otherID), std::make_shared<KeyShortcut>(1, kCommand), nullptr, "P");
    preset->mainOutputShortcut->mainButtonKeyCode = 1;
    preset->mainOutputShortcut->mainButtonModifier = kCommand;

    shortcutManager().registerShortcuts();
    EXPECT_EQ(press(1, kCommand), std::vector<std::string>{otherID});
    fired.clear();
    // Goes to the registry by id and past the monitor, so it reaches both bindings even though
    // their combination is held by the other id.
    shortcutManager().handleShortcut(id);
    EXPECT_EQ(fired, (std::vector<std::string>{id, id}));

    // removeShortcut takes only the first, and its combination with it.
    shortcutManager().removeShortcut(id);
    ASSERT_EQ(shortcutManager().notifications.size(), 2u);
    EXPECT_EQ(shortcutManager().notifications[0]->listener.lock(), twin);
    // The removal unregistered the combination itself, so the other id has lost its key too.
    // Nothing fires until registerShortcuts goes through the remaining bindings again.
    EXPECT_TRUE(press(1, kCommand).empty());
    shortcutManager().registerShortcuts();
    EXPECT_EQ(press(1, kCommand), std::vector<std::string>{otherID});

    // A gone element is skipped; recording fires nothing.
    twin.reset();
    elements.clear();
    fired.clear();
    shortcutManager().handleShortcut(id);
    EXPECT_TRUE(fired.empty());
    // A live element is attached first, so the silence below is due to the recording flag and not
    // to an expired listener.
    auto kept = element(otherID);
    shortcutManager().attachListener(kept, otherID);
    shortcutRecordingActive() = true;
    EXPECT_TRUE(press(1, kCommand).empty());
}

// A wrapper read again (a preset fetched back from the engine) replaces the bindings of its
// ids, and each new one fires the element the old one fired; an id that fired nothing still
// fires nothing.
TEST_F(ShortcutRegistry, AWrapperReadAgainKeepsFiringItsElement) {
    auto preset = PresetStruct::initWithID("P", "P");
    globalPresets() = {preset};
    currentPreset() = preset;
    auto row = stage();
    preset->plugins = {row};
    ShortcutWrapper& wrapper = *row->shortcuts;
    wrapper.mainButtonKeyCode = 46;
    wrapper.mainButtonModifier = kCommand | kOption;
    // The secondary button gets a MIDI binding but no element, to see that reading the wrapper
    // again does not invent one.
    wrapper.secondaryButtonMidiPacket = midi({0x90, 60, 100}, "Pads");
    shortcutManager().addShortcuts(wrapper, "P");
    shortcutManager().attachListener(element(wrapper.mainButtonID), wrapper.mainButtonID);
    // Keeping the old binding alive also rules out that the new one is made at the same address,
    // so comparing the pointers is reliable.
    const auto before = shortcutManager().firstBinding(wrapper.mainButtonID);
    shortcutManager().registerShortcuts();

    shortcutManager().addShortcuts(wrapper, "P");
    EXPECT_NE(shortcutManager().firstBinding(wrapper.mainButtonID), before);
    // No registerShortcuts call follows the second read. The key still works because the element
    // was carried over to the new binding of the same id.
    EXPECT_EQ(press(46, kCommand | kOption), std::vector<std::string>{wrapper.mainButtonID});
    EXPECT_TRUE(shortcutManager().firstBinding(wrapper.secondaryButtonID)->listener.expired());
}

TEST_F(ShortcutRegistry, MidiMessagesMatchOnStatusNoteAndSource) {
    auto pad = element("pad");
    // Bound without a key shortcut and without a preset; a message alone is enough to make a
    // binding.
    shortcutManager().registerShortcutNotification(pad, nullptr, midi({0x90, 60, 100}, "Pads"), std::nullopt);
    // Two bytes are accepted when binding but can never match, because a match needs three on both
    // sides. The row {0x90, 61, 5} covers this.
    shortcutManager().registerShortcutNotification(element("short"), nullptr, midi({0x90, 61}, "Pads"), std::nullopt);

    // A message as it comes in, its source, and whether it should fire the pad bound to {0x90, 60,
    // 100} from Pads.
    struct Row {
        std::vector<std::uint8_t> bytes;
        std::string source;
        bool fires;
    };
    const std::vector<Row> rows = {
        {{0x90, 60, 100}, "Pads", true},
        {{0x90, 60, 1}, "Pads", true},             // velocity takes no part
        {{0x90, 60, 100, 0x80, 1, 2}, "Pads", true},
        {{0x90, 60, 100}, "Keys", false},          // another source
        {{0x91, 60, 100}, "Pads", false},          // another channel
        {{0x90, 62, 100}, "Pads", false},
        {{0x90, 60}, "Pads", false},               // too short to match
        {{0x90, 61, 5}, "Pads", false},            // the bound message is too short
        {{}, "Pads", false},
    };
    for (const auto& row : rows) {
        fired.clear();
        shortcutManager().handleMidiPacket(midi(row.bytes, row.source));
        EXPECT_EQ(fired, row.fires ? std::vector<std::string>{"pad"} : std::vector<std::string>{}) << row.bytes.size();
    }

    // A recorder open: nothing fires, but a pending learn still takes the message, after the
    // bindings had their turn.
    std::vector<std::string> order;
    // Stands in for a learn and notes its call. Unlike a real one it does not clear itself, so it
    // would be called again for a further message.
    shortcutManager().registrationHandler = [&](const std::shared_ptr<MyMidiPacket>& p) {
        order.push_back("learn " + p->endpoint);
    };
    shortcutRecordingActive() = true;
    fired.clear();
    shortcutManager().handleMidiPacket(midi({0x90, 60, 100}, "Pads"));
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(order, std::vector<std::string>{"learn Pads"});
}

TEST_F(ShortcutRegistry, LearnReplacesTheElementsBindingAndTellsTheEngineOnce) {
    auto preset = PresetStruct::initWithID("P", "P");
    globalPresets() = {preset};
    currentPreset() = preset;
    // A monitor of the test's own, which shows both the registered key shortcuts and the feedback
    // sent to controllers.
    auto feedback = std::make_shared<InMemoryShortcutMonitor>();
    int updates = 0;
    shortcutNeighbours().sendPresetGUIUpdate = [&] { ++updates; };

    // The element had a key shortcut and a message; the learn leaves it the new message only.
    auto knob = element(preset->shortcuts->mainButtonID);
    const auto old = shortcutManager().registerShortcutNotification(knob, std::make_shared<KeyShortcut>(1, kCommand),
                                                                    midi({0xB0, 21, 127}, "Knobs"), "P");
    preset->shortcuts->mainButtonKeyCode = 1;
    preset->shortcuts->mainButtonModifier = kCommand;
    shortcutManager().registerShortcuts();
    // The monitor is changed after registering, so the new one starts empty. The entry added next
    // by hand is the single registration the learn has to remove.
    shortcutManager().setMonitor(feedback);
    feedback->registered.push_back({knob->shortcutId(), old->shortcut});

    std::shared_ptr<ShortcutNotification> completed;
    shortcutManager().registrationHandler =
        ShortcutManager::midiLearn(knob, [&](const std::shared_ptr<ShortcutNotification>& b) { completed = b; });
    const auto incoming = midi({0x90, 36, 90}, "Pads");
    shortcutManager().handleMidiPacket(incoming);

    // The old binding is taken down completely: its key leaves the monitor, and its controller
    // Knobs gets {0xB0, 21, 0} for the bound {0xB0, 21, 127}.
    EXPECT_TRUE(feedback->registered.empty());  // the old key shortcut is unregistered
    ASSERT_EQ(feedback->feedback.size(), 1u);
    EXPECT_EQ(feedback->feedback[0].endpoint, "Knobs");
    EXPECT_EQ(feedback->feedback[0].message, (std::vector<std::uint8_t>{0xB0, 21, 0}));
    ASSERT_EQ(shortcutManager().notifications.size(), 1u);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed, shortcutManager().notifications[0]);
    EXPECT_FALSE(completed->shortcut);
    // Compares pointers: the binding holds the very packet that came in, not a copy.
    EXPECT_EQ(completed->midiPacket, incoming);
    EXPECT_EQ(completed->presetID, "P");
    EXPECT_EQ(completed->listener.lock(), knob);
    // A learn serves one message. Were the handler left in place, the next message would replace
    // the binding again.
    EXPECT_FALSE(shortcutManager().registrationHandler);
    // Replacing means a removal and a new binding, yet the engine must be told once and not for
    // each step.
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(fired.empty());  // the learn does not fire the element

    // Learned: the message fires it, whatever the velocity.
    shortcutManager().handleMidiPacket(midi({0x90, 36, 1}, "Pads"));
    EXPECT_EQ(fired, std::vector<std::string>{knob->shortcutId()});

    // A learn whose element is gone binds nothing and only ends.
    auto gone = element("gone");
    shortcutManager().registrationHandler = ShortcutManager::midiLearn(gone, nullptr);
    // The fixture's list holds an owning reference as well, and the new element is its last entry.
    // Only after this and the reset below is the element gone; the waiting learn does not keep it
    // alive.
    elements.pop_back();
    gone.reset();
    shortcutManager().handleMidiPacket(midi({0x90, 37, 90}, "Pads"));
    EXPECT_EQ(shortcutManager().notifications.size(), 1u);
    // The learn is used up even though it bound nothing, and the engine hears nothing, since the
    // count of updates stays at 1.
    EXPECT_FALSE(shortcutManager().registrationHandler);
    EXPECT_EQ(updates, 1);
}

TEST_F(ShortcutRegistry, BindingsAreMadeOnlyWithSomethingToBindAndKnowThemselvesByUuid) {
    const auto key = std::make_shared<KeyShortcut>(1, kCommand);
    const auto packet = midi({0x90, 1, 1}, "Pads");
    EXPECT_FALSE(ShortcutNotification::initWithID("x", nullptr, nullptr));
    // A missing element is refused even with both a key and a message at hand, while initWithID
    // below makes a binding with no element at all.
    EXPECT_FALSE(ShortcutNotification::initWithListener(nullptr, key, packet));
    EXPECT_FALSE(ShortcutNotification::initWithListener(element("x"), nullptr, nullptr));
    // The refusal reaches the caller as a null result, and no empty entry is left in the list.
    EXPECT_FALSE(shortcutManager().registerShortcutNotification(element("x"), nullptr, nullptr, "P"));
    EXPECT_TRUE(shortcutManager().notifications.empty());

    const auto a = ShortcutNotification::initWithID("x", key, nullptr);
    const auto b = ShortcutNotification::initWithID("x", key, nullptr);
    EXPECT_EQ(a->uuid.size(), 32u);
    // Same id and same key, still two different bindings: each gets its own uuid, and equality
    // needs the uuid to match.
    EXPECT_NE(a->uuid, b->uuid);
    EXPECT_FALSE(*a == *b);
    // The copy carries the uuid along, so from here on each change shows whether the changed field
    // takes part in the comparison.
    auto copy = *a;
    copy.shorcutID = "other";
    copy.midiPacket = packet;
    EXPECT_TRUE(copy == *a);  // id, message and preset take no part
    // Another object with the same key and modifiers, so key shortcuts are compared by value and
    // not by pointer.
    copy.shortcut = std::make_shared<KeyShortcut>(1, kCommand);
    EXPECT_TRUE(copy == *a);  // equal key shortcuts
    copy.shortcut = nullptr;
    EXPECT_FALSE(copy == *a);

    // Removal by identity takes the first equal binding and nothing else.
    shortcutManager().notifications = {b, a};
    shortcutManager().removeShortcutNotification(*a);
    EXPECT_EQ(shortcutManager().notifications, std::vector<std::shared_ptr<ShortcutNotification>>{b});

    // attachListener makes the first binding of the id fire the element for the current preset.
    currentPreset() = PresetStruct::initWithID("now", "Now");
    auto row = element("x");
    // The binding was made by id and had no element so far. Attaching returns it and also sets its
    // preset to the current one; for an unknown id the result is null.
    EXPECT_EQ(shortcutManager().attachListener(row, "x"), b);
    EXPECT_EQ(b->listener.lock(), row);
    EXPECT_EQ(b->presetID, "now");
    EXPECT_FALSE(shortcutManager().attachListener(row, "unknown"));
}

TEST_F(ShortcutRegistry, AStoredCombinationTheFrameworkCannotTakeStaysBoundAndIsLoggedOnce) {
    auto preset = PresetStruct::initWithID("P", "P");
    globalPresets() = {preset};
    currentPreset() = preset;
    ShortcutWrapper globalBypass{std::string(kGlobalBypassShortcutID), ""};
    // A wrapper and the combination stored in it. The last row is a usable one, placed after two
    // that the framework refuses.
    struct Row {
        ShortcutWrapper* wrapper;
        std::uint64_t keyCode, flags;
    };
    const std::vector<Row> rows = {
        {preset->shortcuts.get(), 10, kCommand},         // no key of the table
        {preset->mainOutputShortcut.get(), 1, 0x10000},  // Caps Lock only
        {&globalBypass, 1, kCommand},
    };
    for (const auto& row : rows) {
        row.wrapper->mainButtonKeyCode = row.keyCode;
        row.wrapper->mainButtonModifier = row.flags;
        shortcutManager().addShortcuts(*row.wrapper, "P");
        shortcutManager().attachListener(element(row.wrapper->mainButtonID), row.wrapper->mainButtonID);
    }

    setDebugLogEnabled(true);
    testing::internal::CaptureStdout();
    shortcutManager().registerShortcuts();
    // Only the registering is captured, so the exact comparison below also shows that nothing else
    // is logged and that each refusal gives one line.
    const std::string log = testing::internal::GetCapturedStdout();
    setDebugLogEnabled(false);
    // Key code 10 has no name and is written as #10 after its modifier. Caps Lock is no modifier
    // of the printed form, so the second line shows a bare S.
    EXPECT_EQ(log,
              "GUI:  - registerShortcut: ⌘#10 cannot be a global shortcut\n"
              "GUI:  - registerShortcut: S cannot be a global shortcut\n");
    // The refusals do not stop the pass: the valid combination after them still goes live, and it
    // fires for its own id only, although the refused S has the same key code.
    EXPECT_EQ(press(1, kCommand), std::vector<std::string>{std::string(kGlobalBypassShortcutID)});
    EXPECT_EQ(shortcutManager().notifications.size(), 3u);
    EXPECT_EQ(*shortcutManager().firstBinding(preset->shortcuts->mainButtonID)->shortcut, KeyShortcut(10, kCommand));
}

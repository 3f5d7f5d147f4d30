// The shortcut button offscreen: the Option-click popover with its recorder, the MIDI learn
// while it is open, the end of an assignment, Escape, firing and teardown.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "ShortcutButtonTestSupport.h"
#include "model/PresetStruct.h"
#include "model/ShortcutWrapper.h"
#include "platform/shortcuts/ShortcutRecorderView.h"
#include "shell/ShellNeighbours.h"
#include "shell/vxModelController.h"

namespace {

using appkit::kEventModifierFlagCapsLock;
using appkit::kEventModifierFlagOption;
using appkit::kEventModifierFlagShift;

// A button whose own click handling counts, as a chain row's does.
class ClickCounting final : public ShortCutButton {
public:
    using ShortCutButton::ShortCutButton;
    int clicks = 0;
    // Takes the place of the button's own click handling, so a fired shortcut is counted and no
    // action is sent.
    void performClick() override { ++clicks; }
};

// An element of another table, as the registry holds it.
class Named final : public ShortcutListener {
public:
    explicit Named(std::string id) : id_(std::move(id)) {}
    std::string shortcutId() const override { return id_; }
    // Needs no reaction; the element exists so that a second binding has a live listener with an
    // id of its own.
    void shortcutTriggered() override {}

private:
    std::string id_;
};

// A widget that records the keys that reach it.
class KeyRecorder final : public QWidget {
public:
    std::vector<int> keys;

protected:
    // The base class is not called, so the event stays accepted and does not travel on to the
    // parent widget. A key noted here was not consumed earlier by the popover handling.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

}  // namespace

TEST_F(ShortcutButtonTest, OnlyExactlyOptionOpensThePopoverAndWithoutAnIdTheClickSendsTheAction) {
    // One click with the modifiers held, and what it should lead to. With an id and shortcuts
    // allowed the click sends no action, whatever is held; without either of these it sends one,
    // even with Option down.
    struct Case {
        const char* name;
        std::string id;
        bool allows;
        appkit::EventModifierFlags held;
        bool popover;
        int actions;
    };
    const Case cases[] = {
        {"Option", "b", true, kEventModifierFlagOption, true, 0},
        {"Option and Shift", "b", true, kEventModifierFlagOption | kEventModifierFlagShift, false, 0},
        {"Option and Caps Lock", "b", true, kEventModifierFlagOption | kEventModifierFlagCapsLock, false, 0},
        {"no modifier", "b", true, 0, false, 0},
        {"Option without an id", "", true, kEventModifierFlagOption, false, 1},
        {"Option with shortcuts not allowed", "b", false, kEventModifierFlagOption, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        actions = 0;
        auto* button = shownButton(c.id);
        button->allowsShortcut = c.allows;
        clickWith(button, c.held);
        EXPECT_EQ(shownPopover() != nullptr, c.popover);
        // Three signs of an open assignment must agree: the popover on screen, the shared
        // recording flag that keeps shortcuts from firing, and the button's own closing step.
        EXPECT_EQ(shortcutRecordingActive(), c.popover);
        EXPECT_EQ(button->shortcutClose.has_value(), c.popover);
        EXPECT_EQ(actions, c.actions);
        // Popover and button both go at the end of a round, so the next case starts without an
        // assignment left open.
        closeOpenPopovers();
        delete button;
    }
}

TEST_F(ShortcutButtonTest, ThePopoverShowsAKeyShortcutOrRecordsOnTheNextTurn) {
    bound("keyed", true, false);
    auto* keyed = shownButton("keyed");
    clickWith(keyed, kEventModifierFlagOption);
    auto popover = shownPopover();
    ASSERT_NE(popover, nullptr);
    auto* recorder = keyed->popOverShortcutView.data();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->size(), QSize(150, 17));
    EXPECT_EQ(popover->contentView(), recorder);
    // Right below the button, centred on it, although its view is not at the window's origin.
    const QRect under = popover->window()->geometry();
    // Both sides are in global coordinates: the popover's top edge meets the bottom of the button.
    // The centre may be off by one pixel, since halving an odd width rounds.
    EXPECT_EQ(under.top(), keyed->mapToGlobal(QPoint(0, keyed->height())).y());
    EXPECT_NEAR(under.center().x(), keyed->mapToGlobal(keyed->rect().center()).x(), 1);
    // The recorder gets its content on the next turn of the main queue. An element with a key
    // shortcut then shows it (key code 40 with Command) and does not start recording.
    main.pump();
    EXPECT_EQ(recorder->shortcutValue(), (shortcuts::KeyCombination{40, appkit::kEventModifierFlagCommand}));
    EXPECT_FALSE(recorder->isRecording());
    popover->close();

    auto* plain = shownButton("plain");
    clickWith(plain, kEventModifierFlagOption);
    auto* recording = plain->popOverShortcutView.data();
    ASSERT_NE(recording, nullptr);
    // Checked before and after the pump to pin down the moment: for an element without a key
    // shortcut, recording begins on that next turn and not with the click.
    EXPECT_FALSE(recording->isRecording());
    main.pump();
    EXPECT_TRUE(recording->isRecording());
    EXPECT_FALSE(recording->shortcutValue().has_value());
}

TEST_F(ShortcutButtonTest, ARecordedShortcutReplacesAMidiBindingAndTheCloseEndsTheAssignment) {
    // The element's binding, as its preset (not the current one) stores it.
    auto other = PresetStruct::initWithID("p2", "Preset p2");
    // The preset must be in the shared list, because the write-back at the end of the assignment
    // goes through the presets found there.
    globalPresets().push_back(other);
    const std::string id = other->shortcuts->mainButtonID;
    bound(id, false, true);
    auto* button = shownButton(id);
    ASSERT_NE(button->myMidiPacket, nullptr);
    // Discards what was sent while setting up, so the check further down sees the messages of the
    // assignment alone.
    sentNames();

    clickWith(button, kEventModifierFlagOption);
    // Lets the recorder start recording; without this turn the key press below would not be taken
    // as a shortcut.
    main.pump();
    // Qt's Alt is the Option key here, and K has key code 40, so the binding ends up as
    // KeyShortcut(40, Option).
    QTest::keyClick(button->popOverShortcutView.data(), Qt::Key_K, Qt::AltModifier);

    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(shortcutRecordingActive());
    ASSERT_EQ(shortcutManager().notifications.size(), 1u);
    const auto binding = shortcutManager().notifications.front();
    // Button and registry must share one binding, because the button uses its own reference later,
    // for instance at teardown.
    EXPECT_EQ(binding, button->shortcutNotification);
    ASSERT_NE(binding->shortcut, nullptr);
    EXPECT_EQ(*binding->shortcut, KeyShortcut(40, kEventModifierFlagOption));
    EXPECT_EQ(binding->midiPacket, nullptr);
    // The new binding carries the current preset's id, although the element belongs to p2. The
    // records of p2 are updated all the same.
    EXPECT_EQ(binding->presetID, preset->id);
    // The old message's light goes off at the controller.
    ASSERT_EQ(monitor->feedback.size(), 1u);
    EXPECT_EQ(monitor->feedback[0].message, (std::vector<std::uint8_t>{0x90, 60, 0}));
    // Every preset's records were written back from the registry; the engine heard once.
    EXPECT_EQ(other->shortcuts->mainButtonKeyCode, 40u);
    EXPECT_EQ(other->shortcuts->mainButtonModifier, kEventModifierFlagOption);
    EXPECT_EQ(other->shortcuts->mainButtonMidiPacket, nullptr);
    EXPECT_EQ(sentNames(), std::vector<std::string>{"Preset.GUI.Update"});
    // Opening the popover had armed a MIDI learn. It must end with the popover, or the next
    // message would replace the key just recorded.
    EXPECT_EQ(shortcutManager().registrationHandler, nullptr);
}

TEST_F(ShortcutButtonTest, AnInvalidShortcutKeepsThePopoverOpenAndAClearedOneRemovesTheBinding) {
    // With this switched off the validator refuses Option with a letter, which makes the Option-K
    // below an invalid shortcut.
    shortcuts::ShortcutValidator::shared().allowAnyShortcutWithOptionModifier = false;
    bound("b", true, true);
    auto* button = shownButton("b");
    clickWith(button, kEventModifierFlagOption);
    auto* recorder = button->popOverShortcutView.data();
    // Started by hand: this element already has a key shortcut, so the recorder would show it and
    // not begin recording by itself.
    recorder->setRecording(true);
    QTest::keyClick(recorder, Qt::Key_K, Qt::AltModifier);
    EXPECT_NE(shownPopover(), nullptr);
    EXPECT_TRUE(shortcutRecordingActive());
    ASSERT_EQ(shortcutManager().notifications.size(), 1u);

    // Backspace clears the recorder. Unlike a refused key, an empty value is a finished
    // assignment, so the popover closes and the binding goes, its MIDI message included.
    QTest::keyClick(recorder, Qt::Key_Backspace);
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_TRUE(shortcutManager().notifications.empty());
    EXPECT_EQ(button->shortcutNotification, nullptr);
    // The removed binding also had a MIDI message, so its controller is told once to switch off.
    EXPECT_EQ(monitor->feedback.size(), 1u);
}

TEST_F(ShortcutButtonTest, ASecondPopoverClosesTheFirstWhichEndsItsAssignment) {
    const auto reloads = [&] { return std::count(neighbours.calls.begin(), neighbours.calls.end(), "reloadMainMenu"); };
    // Brings the model up to date first and then clears the recorded calls. A reload of the menu
    // counted later could then come only from closing the first popover.
    modelController().refresh(true);  // the window as drawn now
    neighbours.calls.clear();
    sentNames();

    auto* first = shownButton("first");
    auto* second = shownButton("second", {100, 150, 60, 20});
    clickWith(first, kEventModifierFlagOption);
    main.pump();
    auto firstPopover = shownPopover();
    auto* firstRecorder = first->popOverShortcutView.data();
    ASSERT_TRUE(firstRecorder->isRecording());

    // Opened directly and not by a click. Opening has to finish the first assignment before it
    // starts its own, or the closing of the first would reset the recording flag and the learn of
    // the second.
    second->openShortcutPopover();
    EXPECT_FALSE(firstPopover->isShown());
    EXPECT_FALSE(firstRecorder->isRecording());
    EXPECT_FALSE(firstRecorder->isEnabled());
    EXPECT_FALSE(first->shortcutClose.has_value());
    // Closing ends the assignment even though nothing was recorded, so the engine gets one update.
    EXPECT_EQ(sentNames(), std::vector<std::string>{"Preset.GUI.Update"});
    EXPECT_EQ(reloads(), 0);  // nothing drawn changed, and the refresh is not forced
    // The second assignment is under way.
    EXPECT_TRUE(shortcutRecordingActive());
    EXPECT_EQ(openPopovers().size(), 1u);
    EXPECT_TRUE(shownPopover() && shownPopover() != firstPopover);
    // Replaces the shared neighbours by default ones, so calls made from here on no longer go to
    // the hooks set up for this test.
    shellNeighbours() = ShellNeighbours{};
}

TEST_F(ShortcutButtonTest, AMidiMessageWhileThePopoverIsOpenBindsWithoutFiringAndNoneAfterItCloses) {
    // A row that counts how often it is asked to update its label, placed among the effect buttons
    // that the end of an assignment should reach.
    auto effects = std::make_shared<LabelRow>();
    neighbours.effects->buttons.push_back(effects);
    bound("pad", false, true);  // C4 already fires another element
    auto* target = shownButton<ClickCounting>("target");
    auto* pad = shownButton<ClickCounting>("pad");
    clickWith(target, kEventModifierFlagOption);
    ASSERT_NE(shownPopover(), nullptr);

    // The note is already bound to the pad. While the popover is open it must go to the learn of
    // the target and click neither button.
    play({0x90, 60, 90});
    EXPECT_EQ(target->clicks + pad->clicks, 0);  // nothing fires while a recorder is open
    EXPECT_EQ(shownPopover(), nullptr);
    ASSERT_NE(target->shortcutNotification, nullptr);
    // The learn makes its binding in the registry; the button has to take over that same object,
    // along with its message.
    EXPECT_EQ(target->shortcutNotification, shortcutManager().firstBinding("target"));
    ASSERT_NE(target->myMidiPacket, nullptr);
    EXPECT_EQ(target->myMidiPacket->packet, (std::vector<std::uint8_t>{0x90, 60, 90}));
    EXPECT_EQ(effects->labelUpdates, 1);
    EXPECT_FALSE(shortcutRecordingActive());

    // A key shortcut recorded and the popover closed: a later message binds nothing.
    clickWith(target, kEventModifierFlagOption);
    main.pump();
    QTest::keyClick(target->popOverShortcutView.data(), Qt::Key_K, Qt::AltModifier);
    const auto recorded = shortcutManager().firstBinding("target");
    // Closing the popover has ended the learn, so this control change meets no handler, and the
    // binding recorded by key stays the same object.
    play({0xB0, 7, 5});
    EXPECT_EQ(shortcutManager().firstBinding("target"), recorded);
    // One binding for the target and one for the pad. Learning a message that the pad already had
    // did not take it away from the pad.
    EXPECT_EQ(shortcutManager().notifications.size(), 2u);
    // The pad fires again now that no recorder is open.
    play({0x90, 60, 1});
    EXPECT_EQ(pad->clicks, 1);
    EXPECT_EQ(target->clicks, 0);
}

TEST_F(ShortcutButtonTest, EscapeClosesThePopoversOnlyWhileOneIsShownAlsoAfterTheButtonWent) {
    auto* field = new KeyRecorder;
    field->setParent(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    field->show();
    field->setFocus();
    auto* button = shownButton("b");

    clickWith(button, kEventModifierFlagOption);
    ASSERT_NE(shownPopover(), nullptr);
    // The key goes to the focused field and not to the popover. It closes the popover and is
    // consumed on the way, so the field sees nothing.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(shortcutRecordingActive());
    EXPECT_TRUE(field->keys.empty());

    // With no popover shown the same key must pass through untouched, or Escape would be lost to
    // the rest of the window.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->keys, std::vector<int>{Qt::Key_Escape});

    // The button goes while its popover shows: Escape reaches the window after it.
    clickWith(button, kEventModifierFlagOption);
    ASSERT_NE(shownPopover(), nullptr);
    // Deleting the button has to end the assignment completely: popover, recording flag and
    // pending learn. A learn left behind would outlive the button it was meant for.
    delete button;
    EXPECT_EQ(shownPopover(), nullptr);
    EXPECT_FALSE(shortcutRecordingActive());
    EXPECT_EQ(shortcutManager().registrationHandler, nullptr);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->keys, (std::vector<int>{Qt::Key_Escape, Qt::Key_Escape}));
}

TEST_F(ShortcutButtonTest, WithoutAViewTwoLevelsUpNothingIsShown) {
    // Made without a parent, so there is no view to place a popover in. It does get an id, so a
    // missing id is not what stops it.
    ShortCutButton loose(appkit::Rect{0, 0, 40, 20});
    loose.setShortcutId("loose");
    loose.openShortcutPopover();
    EXPECT_EQ(shownPopover(), nullptr);
    // Giving up must come before any state is set. With the recording flag left on, no shortcut
    // would fire any more, as there is no popover whose closing could reset it.
    EXPECT_FALSE(shortcutRecordingActive());
    EXPECT_FALSE(loose.shortcutClose.has_value());
    EXPECT_EQ(shortcutManager().registrationHandler, nullptr);
}

TEST_F(ShortcutButtonTest, AFiredBindingClicksTheButtonThenFlashesTheStatusItem) {
    bound("b", true, true);
    auto* button = shownButton<ClickCounting>("b");
    status.item->highlightChanged = [&](bool on) {
        // The hook is called for switching on and off; one flash counts once. At the moment of
        // switching on, the click must already have been made.
        if (!on) return;
        EXPECT_EQ(button->clicks, 1);
        ++flashes;
    };
    shortcutManager().handleShortcut("b");
    EXPECT_EQ(button->clicks, 1);
    EXPECT_EQ(flashes, 1);
    main.advance(0.4);  // the flash is over
    EXPECT_FALSE(status.item->highlighted);

    // A button whose click ends it still flashes the item.
    auto* plain = shownButton("plain");
    bound("plain", false, true);
    // The button existed before its binding, so the id is set once more for the button to look the
    // binding up.
    plain->setShortcutId("plain");
    // The action destroys the button in the middle of its own click. Whatever follows the click,
    // here the flash, must not touch the button any more.
    plain->setAction([](appkit::Button& sender) { delete &sender; });
    shortcutManager().handleShortcut("plain");
    EXPECT_EQ(flashes, 2);
}

TEST_F(ShortcutButtonTest, TeardownRemovesTheBindingButLeavesAShortcutThatARebuiltRowNowHolds) {
    auto old = bound("b", true, true);
    auto* button = shownButton("b");
    ASSERT_EQ(button->shortcutNotification, old);
    const auto other = std::make_shared<Named>("x");
    // A second, unrelated binding with a live element, to show that the teardown takes away
    // nothing but the button's own.
    shortcutManager().registerShortcutNotification(other, nullptr,
                                                    std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 1, 1}, "Pads"),
                                                    std::nullopt);
    // Registered by hand with the shortcut object of the binding, so that there is an entry for
    // the teardown to remove.
    monitor->registerShortcut("b", old->shortcut);
    delete button;
    EXPECT_EQ(shortcutManager().firstBinding("b"), nullptr);
    EXPECT_TRUE(monitor->registered.empty());
    // Unlike clearing a shortcut in the recorder, teardown sends no switch-off message to the
    // controller, although the binding had one.
    EXPECT_TRUE(monitor->feedback.empty());
    EXPECT_EQ(shortcutManager().notifications.size(), 1u);

    // The row was rebuilt: its stored wrapper made a new binding, registered anew, before the
    // old row went.
    bound("c", true, false);
    auto* stale = shownButton("c");
    ShortcutWrapper wrapper("c");
    wrapper.mainButtonKeyCode = 40;
    wrapper.mainButtonModifier = appkit::kEventModifierFlagCommand;
    // Replaces the binding of "c" while the old button still holds the earlier one. The new
    // binding has an equal key but another identity.
    shortcutManager().addShortcuts(wrapper, preset->id);
    monitor->registerShortcut("c", shortcutManager().firstBinding("c")->shortcut);
    delete stale;
    // The old button may remove only the binding it holds itself. Going by id or by key would take
    // the shortcut away from the rebuilt row.
    EXPECT_NE(shortcutManager().firstBinding("c"), nullptr);
    EXPECT_EQ(monitor->registered.size(), 1u);
}

// The recorder view as the user meets it: keys typed while it records, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "platform/shortcuts/InProcessShortcutMonitor.h"
#include "platform/shortcuts/ShortcutRecorderView.h"
#include "platform/shortcuts/ShortcutValidator.h"

using namespace shortcuts;

namespace {

// Joins a recorder view to a real in-process monitor and a validator, and logs what the view
// reports. Keys typed at the view reach the test as entries in changes or as a count in cancels,
// while the monitor shows whether global shortcuts are suspended. The monitor is installed as the
// shared one before any recording starts, because that is where the tests look for the suspension.
class RecorderView : public ::testing::Test {
protected:
    void SetUp() override {
        GlobalShortcutMonitor::setShared(monitor);
        // Without this the validator would refuse Option-K, the combination the first test
        // records.
        validator.allowAnyShortcutWithOptionModifier = true;
        // The view is handed the validator's address. The validator is declared before the view
        // and so is destroyed after it.
        view.setShortcutValidator(&validator);
        view.shortcutValueChange = [this](ShortcutRecorderView& v) { changes.push_back(v.shortcutValue()); };
        view.cancelCallback = [this](ShortcutRecorderView&) { ++cancels; };
        view.resize(view.sizeHint());
        view.show();
    }
    // This runs before the members are destroyed, so the view must have stopped recording by the
    // end of each test.
    void TearDown() override { GlobalShortcutMonitor::setShared(nullptr); }

    std::shared_ptr<InProcessShortcutMonitor> monitor = std::make_shared<InProcessShortcutMonitor>();
    ShortcutValidator validator;
    ShortcutRecorderView view;
    // One entry for each reported change; an empty optional means that the shortcut was cleared.
    std::vector<std::optional<KeyCombination>> changes;
    int cancels = 0;
};

}  // namespace

TEST_F(RecorderView, RecordsAKeyWithModifiersAndSuspendsGlobalShortcutsMeanwhile) {
    EXPECT_EQ(view.sizeHint().width(), 150);
    QTest::keyClick(&view, Qt::Key_K, Qt::AltModifier);  // not recording: nothing
    EXPECT_TRUE(changes.empty());

    QTest::mouseClick(&view, Qt::LeftButton);
    ASSERT_TRUE(view.isRecording());
    EXPECT_TRUE(monitor->isSuspended());
    // None of these three keys may end the recording. A refused key leaves the view waiting for
    // the next one, so the user can try again without another click.
    QTest::keyClick(&view, Qt::Key_K);                      // no modifier: ignored
    QTest::keyClick(&view, Qt::Key_K, Qt::ShiftModifier);   // the validator refuses Shift alone
    QTest::keyClick(&view, Qt::Key_Alt, Qt::AltModifier);   // a modifier on its own
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(view.isRecording());

    // Qt's Alt stands for Option and K has key code 40. An accepted key reports the value once,
    // ends the recording and lifts the suspension.
    QTest::keyClick(&view, Qt::Key_K, Qt::AltModifier);
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0]);
    EXPECT_EQ(changes[0]->keyCode, 40u);
    EXPECT_EQ(changes[0]->modifierFlags, appkit::kEventModifierFlagOption);
    EXPECT_FALSE(view.isRecording());
    EXPECT_FALSE(monitor->isSuspended());

    // A function key alone, and Shift-1 recorded on the key it is typed on.
    view.setRecording(true);
    QTest::keyClick(&view, Qt::Key_F5);
    view.setRecording(true);
    // With Shift held, Qt reports the character typed, an exclamation mark, and the view has to
    // trace it back to the 1 key, code 18. Qt's Control is recorded as Command.
    QTest::keyClick(&view, Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1], (KeyCombination{96, 0}));
    EXPECT_EQ(changes[2], (KeyCombination{18, appkit::kEventModifierFlagShift | appkit::kEventModifierFlagCommand}));
}

TEST_F(RecorderView, BackspaceClearsEscapeCancels) {
    view.setShortcutValue(KeyCombination{1, appkit::kEventModifierFlagCommand});
    EXPECT_TRUE(changes.empty());  // set by the program: no callback

    view.setRecording(true);
    // Escape counts as a cancel and not as a change, so the old value stays and only
    // cancelCallback runs.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(view.isRecording());
    EXPECT_EQ(view.shortcutValue(), (KeyCombination{1, appkit::kEventModifierFlagCommand}));

    view.setRecording(true);
    QTest::keyClick(&view, Qt::Key_Backspace);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0]);
    EXPECT_FALSE(view.shortcutValue());

    // A callback may remove itself; a removed one is not called.
    view.shortcutValueChange = [this](ShortcutRecorderView& v) {
        // The value is stored before the callback is removed, because the assignment may destroy
        // the running lambda together with the this pointer it captured.
        changes.push_back(v.shortcutValue());
        v.shortcutValueChange = nullptr;
    };
    view.setRecording(true);
    QTest::keyClick(&view, Qt::Key_Delete);
    view.setRecording(true);
    QTest::keyClick(&view, Qt::Key_Delete);
    // One entry comes from Backspace and one from the first Delete. The second Delete finds no
    // callback and adds nothing.
    EXPECT_EQ(changes.size(), 2u);
    view.cancelCallback = nullptr;
    view.setRecording(true);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

TEST_F(RecorderView, OnlyAnEnabledViewRecordsAndLeavingItEndsRecording) {
    view.setEnabled(false);
    view.setRecording(true);
    // Both ways of starting are tried, by program and by mouse, and a disabled view must ignore
    // both.
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_FALSE(view.isRecording());

    view.setEnabled(true);
    view.setRecording(true);
    // Disabling a view while it records has to end the suspension too, or global shortcuts would
    // stay dead with no view left to resume them.
    view.setEnabled(false);
    EXPECT_FALSE(view.isRecording());
    EXPECT_FALSE(monitor->isSuspended());

    view.setEnabled(true);
    view.setRecording(true);
    view.hide();
    EXPECT_FALSE(view.isRecording());
    EXPECT_FALSE(monitor->isSuspended());

    // A view destroyed while it records gives the global shortcuts back.
    {
        // This view is never shown, so its destructor alone has to undo the suspension; no hide
        // event can do it first.
        ShortcutRecorderView other;
        other.setRecording(true);
        EXPECT_TRUE(monitor->isSuspended());
    }
    EXPECT_FALSE(monitor->isSuspended());
}

TEST_F(RecorderView, TheFrameShowsWhetherItRecords) {
    view.setShortcutValue(KeyCombination{40, appkit::kEventModifierFlagOption});
    auto frameColour = [&] {
        // grab paints the view afresh, so the new state shows without running the event loop. The
        // pixel taken is in the middle of the top row, which lies on the frame and away from the
        // corners.
        const QImage image = view.grab().toImage();
        return image.pixelColor(image.width() / 2, 0);
    };
    const QColor idle = frameColour();
    view.setRecording(true);
    const QColor recording = frameColour();
    EXPECT_NE(idle, recording);
    EXPECT_EQ(recording.rgb(), view.palette().color(QPalette::Highlight).rgb());
}

// The volume shortcut view as the user meets it, offscreen: three recorders, one per row, each
// recording a key combination of its own.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <filesystem>
#include <memory>

#include "platform/shortcuts/InProcessShortcutMonitor.h"
#include "platform/shortcuts/ShortcutValidator.h"
#include "shortcuts/VolumeControlShortcutView.h"

using shortcuts::ShortcutRecorderView;

TEST(VolumeControlShortcutView, MadeWithoutArgumentsItShowsThreeWorkingRecordersTopToBottom) {
    VolumeControlShortcutView view;
    // ASSERT rather than EXPECT, because the lines below dereference these pointers and a null one
    // must end the test here.
    ASSERT_TRUE(view.wholeView);
    ASSERT_TRUE(view.volumeUpShortcutView && view.volumeDownShortcutView && view.muteShortcutView);
    // The view took the interface's size and every one of its subviews.
    EXPECT_EQ(view.frame().width, view.wholeView->frame().width);
    EXPECT_EQ(view.frame().height, view.wholeView->frame().height);
    EXPECT_TRUE(view.wholeView->findChildren<QWidget*>().isEmpty());
    // A label and a recorder per row.
    int recorders = 0;
    int labels = 0;
    // Direct children only, so widgets nested inside a recorder or label can't change the counts;
    // each cast that succeeds adds 1.
    for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        recorders += dynamic_cast<ShortcutRecorderView*>(child) != nullptr;
        labels += dynamic_cast<QLabel*>(child) != nullptr;
    }
    EXPECT_EQ(recorders, 3);
    EXPECT_EQ(labels, 3);

    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QWidget* up = view.volumeUpShortcutView;
    const QWidget* down = view.volumeDownShortcutView;
    const QWidget* mute = view.muteShortcutView;
    // Qt's y grows downwards and bottom() is top + height - 1, so a row at 0 with height 20 ends
    // at 19 and passes against a next row starting at 20, while any overlap fails.
    EXPECT_LT(up->geometry().bottom(), down->geometry().top());
    EXPECT_LT(down->geometry().bottom(), mute->geometry().top());
    EXPECT_TRUE(view.rect().contains(mute->geometry()));
    EXPECT_TRUE(up->isVisible());

    auto monitor = std::make_shared<shortcuts::InProcessShortcutMonitor>();
    shortcuts::GlobalShortcutMonitor::setShared(monitor);
    QTest::mouseClick(view.volumeDownShortcutView, Qt::LeftButton);
    QTest::keyClick(view.volumeDownShortcutView, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    // Cleared before the next ASSERT, which may leave the test early and would otherwise leave
    // this monitor shared with later tests.
    shortcuts::GlobalShortcutMonitor::setShared(nullptr);
    ASSERT_TRUE(view.volumeDownShortcutView->shortcutValue());
    // Qt::Key_D is 0x44 (68), so a stored 2 shows that the key was translated and not copied from
    // Qt.
    EXPECT_EQ(view.volumeDownShortcutView->shortcutValue()->keyCode, 2u);  // D
    EXPECT_FALSE(view.volumeUpShortcutView->shortcutValue());
    EXPECT_FALSE(view.muteShortcutView->shortcutValue());

    // The relative name resolves against the working directory; save() returns false if the image
    // can't be written, which fails the test.
    EXPECT_TRUE(view.grab().save(QString::fromStdString(std::filesystem::absolute("volume_shortcut_view.png").string())));
}

TEST(VolumeControlShortcutView, MadeWithAFrameItStaysEmpty) {
    VolumeControlShortcutView view(appkit::Rect{0, 0, 120, 40});
    EXPECT_FALSE(view.wholeView);
    EXPECT_FALSE(view.volumeUpShortcutView || view.volumeDownShortcutView || view.muteShortcutView);
    EXPECT_TRUE(view.findChildren<QWidget*>().isEmpty());
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(view.frame(), (appkit::Rect{0, 0, 120, 40}));
}

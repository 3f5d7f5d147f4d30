// The title field and the popovers against a real X server: a real double-click opens the
// field, real typing reaches it while a tooltip shows (the tooltip never takes the keyboard),
// and the real Escape and Ctrl+W close a MyPopOver. Runs on a private Xvfb that the binary
// starts and ends itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/QtDesktopTest.h"
#include "themes/ThemeWidgetTestSupport.h"
#include "themes/ToolTipPopOver.h"


namespace {

class RealDesktop : public ThemeWidgetTest {
protected:
    void SetUp() override {
        if (vxtest::qtDesktop == nullptr) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
        ThemeWidgetTest::SetUp();
        row = listedRow();
        row->move(200, 200);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get()));
        xdotool({"windowfocus", "--sync", std::to_string(row->winId())});
        ASSERT_TRUE(vxtest::pumpQtUntil([&] { return QGuiApplication::focusWindow() == row->windowHandle(); }));
    }
    void TearDown() override {
        if (vxtest::qtDesktop == nullptr) return;
        closeSharedToolTip();
        row.reset();
        ThemeWidgetTest::TearDown();
    }
    static void xdotool(const std::vector<std::string>& args) { vxtest::qtDesktop->xdotool(args); }

    std::shared_ptr<FakeRow> row;
};

}  // namespace

TEST_F(RealDesktop, ARealDoubleClickOpensTheTitleAndTypingCommitsItBesideATooltip) {
    row->field->doubleClickable = true;
    const QPoint centre = row->field->geometry().center();
    xdotool({"mousemove", "--window", std::to_string(row->winId()), std::to_string(centre.x()), std::to_string(centre.y()),
             "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return row->field->doubleClickEditing; }));
    settle();
    EXPECT_EQ(row->presses, 1);  // only the first press reached the row

    auto tip = showToolTip({"Tip", std::nullopt, std::nullopt, nullptr}, row.get());
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return tip->window()->isVisible(); }));
    xdotool({"type", "--delay", "20", "Real name"});
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return row->field->stringValue() == "Real name"; }));
    EXPECT_EQ(QApplication::activeWindow(), row.get());
    row->repaint();
    tip->window()->repaint();
    QCoreApplication::processEvents();
    // Left in the build folder for a look at the rename in progress.
    EXPECT_TRUE(vxtest::qtDesktop->screenshot((std::filesystem::current_path() / "title-field-editing.png").string()));

    xdotool({"key", "Return"});
    ASSERT_TRUE(vxtest::pumpQtUntil([&] { return row->_title == "Real name"; }));
    EXPECT_FALSE(row->field->isEditable());
}

TEST_F(RealDesktop, TheRealEscapeAndCtrlWCloseAMyPopOver) {
    for (const char* chord : {"Escape", "ctrl+w"}) {
        SCOPED_TRACE(chord);
        auto popover = std::make_shared<MyPopOver>();
        auto* content = new QWidget;
        content->resize(60, 30);
        popover->setContentView(content);
        popover->show(QRect(0, row->height(), 0, 0), row.get(), appkit::RectEdge::minY);
        ASSERT_TRUE(vxtest::pumpQtUntil([&] { return popover->window()->isVisible(); }));
        xdotool({"key", chord});
        EXPECT_TRUE(vxtest::pumpQtUntil([&] { return !popover->isShown(); }));
    }
}

int main(int argc, char** argv) { return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "xdotool", "dbus-daemon"}); }

// The main window on a real X server: it hangs under the status item where its placement put
// it, in its backing colour, with the containers in their rows; the screen is kept as
// main-window.png in the build folder.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <string>

#include "MainWindowTestSupport.h"
#include "tests/support/QtDesktopTest.h"
#include "themes/ThemeModel.h"

namespace {

class MainWindowX11 : public MainWindowTest {
protected:
    static void setColour(const std::string& key, const QColor& colour) {
        currentTheme()[key] = fnd::Value(themeEntryForColour(colour));
    }
};

}  // namespace

TEST_F(MainWindowX11, HangsUnderTheStatusItemInItsColours) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    appkit::setScreensForTesting(std::nullopt);  // the X server's own screen
    setColour("Main Menu Backing: Colour", QColor(0, 90, 0));
    setColour("Main Container(s) Border: Colour", QColor(120, 0, 0));
    setColour("Main Container(s) Inside: Colour", QColor(0, 0, 120));
    setWidth(333);
    statusFrame = appkit::Rect{600, 878, 40, 22};
    auto& w = makeWindow();
    layOut();
    w.hide();
    w.makeKeyAndOrderFront();  // opens it, as a click on the status item does
    const double h = w.contentHeight();
    ASSERT_EQ(w.frame(), (appkit::Rect{600, 878 - h, 333, h}));

    // What the X server shows: poll, as a real server maps and draws on its own schedule.
    const QRect expected(600, 22, 333, static_cast<int>(h));
    const QPoint backing(expected.left() + 3, expected.center().y());
    const QPoint presetsHeader = w.presetsContainer->mapToGlobal(QPoint(w.presetsContainer->width() / 2, 3));
    const QPoint effectsHeader = w.effectsContainer->mapToGlobal(QPoint(w.effectsContainer->width() / 2, 3));
    const QRect inner = w.effectsContainer->insideView->geometry();
    const QPoint effectsInside = w.effectsContainer->mapToGlobal(QPoint(inner.left() + 2, inner.center().y()));
    QImage screen;
    const bool drawn = vxtest::pumpQtUntil([&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return screen.pixelColor(backing) == QColor(0, 90, 0) && screen.pixelColor(effectsHeader) == QColor(120, 0, 0);
    });
    const std::string shot = std::string(VX_TEST_OUTPUT_DIR) + "/main-window.png";
    screen.save(QString::fromStdString(shot));
    ASSERT_TRUE(drawn) << "see " << shot;

    EXPECT_EQ(w.geometry(), expected);
    EXPECT_EQ(w.windowHandle()->geometry(), expected);
    EXPECT_LT(presetsHeader.y(), effectsHeader.y());  // presets on top, by default
    EXPECT_EQ(screen.pixelColor(presetsHeader), QColor(120, 0, 0));
    EXPECT_EQ(screen.pixelColor(effectsInside), QColor(0, 0, 120));
    // Square top corners where the window meets the bar; nothing of it above the item's edge.
    EXPECT_EQ(screen.pixelColor(expected.topLeft()), QColor(0, 90, 0));
    EXPECT_NE(screen.pixelColor(expected.left(), expected.top() - 1), QColor(0, 90, 0));
}

int main(int argc, char** argv) { return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "dbus-daemon"}); }

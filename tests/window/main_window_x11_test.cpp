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
#include "engine/EngineTestSupport.h"
#include "platform/appkit/DesktopEvents.h"
#include "platform/appkit/QtMainExecutor.h"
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

namespace {

// The window opens from the status item and closes from clicks and keys of a real X server,
// against the in-process engine stand-in.
class OutsideClicksX11 : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        appkit::setScreensForTesting(std::nullopt);
        statusFrame = appkit::Rect{600, 878, 40, 22};
        makeWindow();
        layOut();
        window().hide();
    }
    void TearDown() override {
        if (window().mouseClickEvent) appkit::removeMonitor(*window().mouseClickEvent);
        MainWindowTest::TearDown();
    }
    bool pumpUntil(const std::function<bool()>& condition) {
        return vxtest::pumpQtUntil([&] {
            main.pump();
            return condition();
        });
    }
    // Opens the window and waits until the X server shows it with the keyboard.
    void open() {
        window().makeKeyAndOrderFront();
        ASSERT_TRUE(pumpUntil([&] { return window().windowHandle() && window().windowHandle()->isExposed(); }));
        ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::focusWindow() == window().windowHandle(); }));
    }
    // A real click: the pointer there, the left button pressed and released, and the release
    // seen by the global monitors before the pointer moves on (the window under the pointer is
    // looked up when the release is read).
    void click(int x, int y) {
        int releases = 0;
        const auto counter = appkit::addGlobalMonitorForEvents(appkit::kEventMaskLeftMouseUp,
                                                               [&](const appkit::GlobalEvent&) { ++releases; });
        vxtest::qtDesktop->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        EXPECT_TRUE(pumpUntil([&] { return releases > 0; }));
        appkit::removeMonitor(counter);
    }
    // Whether a message of that name reached the engine since the test began, counted.
    long received(const std::string& type) {
        const auto messages = link.standin().decodedMessages();
        return std::count_if(messages.begin(), messages.end(), [&](const auto& message) { return message->type == type; });
    }
    // Starts a window of another application at (x, y) and waits until the server shows it.
    std::optional<vxtest::ChildProcess> otherApplication(const std::string& name, int x, int y) {
        auto process = vxtest::ChildProcess::start({VX_OUTSIDE_WINDOW_APP, name, std::to_string(x), std::to_string(y)},
                                                   vxtest::qtDesktop->environment());
        const bool shown = process && vxtest::pollUntil(
                                          [&] {
                                              return !vxtest::qtDesktop->xdotool({"search", "--onlyvisible", "--name", name})
                                                          .output.empty();
                                          },
                                          std::chrono::seconds(10));
        if (!shown) return std::nullopt;
        return process;
    }

    appkit::ScopedQtTestMainQueue main;
    enginetest::StandinLink link;
};

}  // namespace

TEST_F(OutsideClicksX11, ClicksOutsideCloseTheWindowUnlessTheyLandOnOursOrTheEngines) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    auto engineWindow = otherApplication("Voxtrel Engine", 100, 300);
    auto editor = otherApplication("Editor", 100, 600);
    ASSERT_TRUE(engineWindow && editor);

    open();
    ASSERT_TRUE(appkit::desktopMouseEventsFromX11());
    const QRect shown = window().geometry();
    // Inside the window (its backing beside the containers): it stays.
    click(shown.left() + 3, shown.bottom() - 3);
    // On the engine's plug-in window: it stays.
    click(200, 400);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(received("MainMenu.OrderOut"), 0);

    // On another application's window: it closes.
    click(200, 700);
    ASSERT_TRUE(pumpUntil([&] { return !window().isVisible(); }));
    EXPECT_TRUE(pumpUntil([&] { return received("MainMenu.OrderOut") == 1 && received("Plugin.WindowClose.All") == 1; }));

    // On the desktop: it closes too; while closed, the click closes the engine's plug-in windows.
    open();
    click(1000, 800);
    ASSERT_TRUE(pumpUntil([&] { return !window().isVisible(); }));
    EXPECT_TRUE(pumpUntil([&] { return received("MainMenu.OrderOut") == 2; }));
    click(1000, 800);
    EXPECT_TRUE(pumpUntil([&] { return received("Plugin.WindowClose.All") == 3; }));
}

TEST_F(OutsideClicksX11, EscapeAsksTheEngineAndClosesTheWindow) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    open();
    vxtest::qtDesktop->xdotool({"key", "Escape"});
    ASSERT_TRUE(pumpUntil([&] { return !window().isVisible(); }));
    EXPECT_EQ(received("Get.Visible.Windows.Query"), 1);
    EXPECT_TRUE(pumpUntil([&] { return received("MainMenu.OrderOut") == 1; }));
}

int main(int argc, char** argv) { return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "dbus-daemon", "xdotool"}); }

// The status item end to end in a real XEmbed tray (trayer on a private Xvfb): the view's icon
// in the slot, tinted for the bar, and a click on it opening the main window just under the
// item, or the status menu.
#include <QApplication>
#include <QImage>
#include <filesystem>

#include "StatusItemTestSupport.h"
#include "platform/appkit/QtStatusBarItem.h"
#include "tests/support/QtDesktopTest.h"

using namespace statustest;

namespace {

class StatusTray : public StatusItemTest {
protected:
    // X delivers input on its own schedule: Qt's events and the main queue until it holds.
    bool pumpUntil(const std::function<bool()>& condition) {
        return vxtest::pumpQtUntil([&] {
            main.pump();
            return condition();
        });
    }
};

}  // namespace

TEST_F(StatusTray, ShowsTheIconInTheSlotAndOpensTheWindowUnderIt) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    auto& desktop = *vxtest::qtDesktop;
    ASSERT_TRUE(desktop.startTray()) << desktop.why();

    auto tray = std::make_shared<appkit::QtStatusBarItem>();
    statusItem() = tray;
    tray->setStatusMenu(makeStatusMenu);  // an XEmbed tray never shows it
    setSetting("Status Image Text", fnd::Value(fnd::Array{fnd::Value(std::string("samplerate"))}));
    view = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, appkit::kStatusBarThickness});
    view->icon = appkit::Image::named("statusImage");
    tray->setView(view);
    setStatusItemManager(StatusItemManager::make());
    manager().applyStoredStatusStyle();
    view->updateTitle();
    ASSERT_TRUE(pumpUntil([&] { return tray->geometry() && tray->geometry()->x >= 1440 - 200; }));
    EXPECT_EQ(tray->trayKind(), appkit::TrayKind::xembed);

    // The slot shows the icon in the bar's text colour (black on the light panel), drawn for
    // the slot's own size.
    const fnd::Rect frame = *tray->geometry();
    const int left = static_cast<int>(frame.x), top = 900 - static_cast<int>(frame.y + frame.height);
    const auto shot = std::filesystem::path(::testing::TempDir()) / "status_tray_view_x11.png";
    ASSERT_TRUE(pumpUntil([&] {
        if (!desktop.screenshot(shot.string())) return false;
        const QImage screen(QString::fromStdString(shot.string()));
        int black = 0;
        for (int y = top; y < top + static_cast<int>(frame.height); ++y) {
            for (int x = left; x < left + static_cast<int>(frame.width); ++x) black += screen.pixelColor(x, y).value() < 40;
        }
        return black > 15;
    })) << "no icon in the slot: " << shot;

    const std::string x = std::to_string(left + 11), y = std::to_string(top + 10);
    desktop.xdotool({"mousemove", x, y, "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return calls.size() >= 2; }));
    const auto opened = take();
    EXPECT_EQ(opened.at(0), "frame " + std::to_string(left) + " " + std::to_string(int(frame.y) - 300) + " 200 300");
    EXPECT_EQ(statusItemOrigin(), (fnd::Point{frame.x, frame.y}));

    desktop.xdotool({"mousemove", x, y, "click", "3"});
    ASSERT_TRUE(pumpUntil([&] { return calls.size() >= 3; }));
    EXPECT_EQ(take(), (std::vector<std::string>{"alpha 0", "tooltip closed", "menu Status Item Menu"}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

int main(int argc, char** argv) {
    return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "trayer", "xdotool", "xwininfo", "dbus-daemon", "import"});
}

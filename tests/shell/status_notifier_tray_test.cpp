// The status item on a StatusNotifier host (the tests' own watcher and host on a private session
// bus, with Xvfb): the icon registers, the host's left click opens and closes the main window,
// and the host's menu is the status menu, made afresh each time it opens.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "StatusItemTestSupport.h"
#include "platform/appkit/QtStatusBarItem.h"
#include "tests/support/QtDesktopTest.h"

using namespace statustest;

namespace {

const std::string& notesPath() {
    static const std::string path = (std::filesystem::path(::testing::TempDir()) / "status_notifier_watcher.txt").string();
    return path;
}

// The watcher is on the bus before anything makes a tray icon: Qt decides once per process,
// with the first icon, whether a StatusNotifier host is there.
class WatcherFirst final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!vxtest::qtDesktop) return;
        const int out = ::open(notesPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        watcher_ = vxtest::ChildProcess::start({VX_FAKE_WATCHER, "--act", "activate,menu,menu,activate"},
                                               vxtest::qtDesktop->environment(), out);
        ::close(out);
        vxtest::pollUntil([] { return std::filesystem::file_size(notesPath()) > 0; }, std::chrono::seconds(10));
    }
    void TearDown() override { watcher_.reset(); }

private:
    std::optional<vxtest::ChildProcess> watcher_;
};

class StatusNotifierTray : public StatusItemTest {
protected:
    bool pumpUntil(const std::function<bool()>& condition) {
        return vxtest::pumpQtUntil([&] {
            main.pump();
            return condition();
        });
    }
    // The watcher's notes so far, one per line, without the questions it answered.
    static std::vector<std::string> notes() {
        std::ifstream in(notesPath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("answered ")) lines.push_back(line);
        }
        return lines;
    }
};

}  // namespace

TEST_F(StatusNotifierTray, TheHostsLeftClickTogglesTheWindowAndItsMenuIsTheStatusMenuMadeAfresh) {
    if (!vxtest::qtDesktop) GTEST_SKIP() << vxtest::qtDesktopSkipReason;
    ASSERT_FALSE(notes().empty());
    ASSERT_EQ(notes().front(), "watching");

    windowToggles = true;
    auto& window = shellNeighbours();
    int made = 0;
    window.makePreferencesPopUp = [&made](const std::string& title) {
        auto menu = std::make_shared<appkit::Menu>(title);
        menu->addItem(std::make_shared<appkit::MenuItem>("Made " + std::to_string(++made)));
        auto quit = std::make_shared<appkit::MenuItem>("Quit");
        quit->setAction("quitApp:");
        menu->addItem(quit);
        return menu;
    };

    auto tray = std::make_shared<appkit::QtStatusBarItem>();
    statusItem() = tray;
    installStatusItemServices();
    view = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, appkit::kStatusBarThickness});
    view->icon = appkit::Image::named("statusImage");
    tray->setView(view);
    setStatusItemManager(StatusItemManager::make());
    manager().applyStoredStatusStyle();
    view->layoutStatusView();  // the first image shows the icon

    ASSERT_TRUE(pumpUntil([&] { return notes().size() >= 6; })) << ::testing::PrintToString(notes());
    const auto seen = notes();
    EXPECT_EQ(tray->trayKind(), appkit::TrayKind::statusNotifier);
    EXPECT_TRUE(seen.at(1).starts_with("registered ")) << seen.at(1);
    EXPECT_TRUE(seen.at(2).starts_with("activated ")) << seen.at(2);
    // The menu is made when it is set, then again at each opening.
    EXPECT_EQ(seen.at(3), "menu Made 2|Quit");
    EXPECT_EQ(seen.at(4), "menu Made 3|Quit");
    EXPECT_TRUE(seen.at(5).starts_with("activated ")) << seen.at(5);

    ASSERT_TRUE(pumpUntil([&] { return !windowVisible && calls.size() >= 3; })) << ::testing::PrintToString(calls);
    EXPECT_TRUE(calls.at(0).starts_with("frame ")) << calls.at(0);
    EXPECT_EQ(calls.at(1), "makeKeyAndOrderFront");
    EXPECT_EQ(calls.back(), "orderOut");
    // Qt pops no menu of its own for the host's clicks.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

int main(int argc, char** argv) {
    ::testing::AddGlobalTestEnvironment(new WatcherFirst);
    return vxtest::runQtTestsOnDesktop(argc, argv, {"Xvfb", "dbus-daemon"});
}

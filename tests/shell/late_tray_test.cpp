// A tray that comes after start-up, on a session bus of the test's own: a StatusNotifier watcher
// with a host appearing while the icon shows in no tray relaunches once; the marker keeps it to
// once until a start with an icon, and an icon already in a tray asks for nothing.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/appkit/StatusBarItem.h"
#include "platform/mach/Bootstrap.h"
#include "shell/LateTray.h"
#include "shell/StatusItemManager.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/SessionBusTest.h"
#include "tests/support/TempFolder.h"

namespace {

class LateTray : public ::testing::Test {
protected:
    LateTray() {
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        statusItem() = item;
        lateTrayRelaunch() = [this]() -> std::optional<std::string> {
            ++relaunches;
            return std::nullopt;
        };
    }
    ~LateTray() override {
        stopWatchingForLateTray();
        unsetenv("XDG_RUNTIME_DIR");
    }

    // The desktop's tray coming up: a watcher with a host, as a process on the bus, noting what
    // it is asked.
    std::optional<vxtest::ChildProcess> startTray() {
        const int out = ::open(notes_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto tray = vxtest::ChildProcess::start({VX_FAKE_WATCHER}, {"DBUS_SESSION_BUS_ADDRESS=" + vxtest::sessionBusAddress}, out);
        ::close(out);
        return tray;
    }
    // Until the tray has told us it has a host, and its answer has been handled.
    void untilTheTrayAnswered(vxtest::ScopedBusConnection& connection) {
        ASSERT_TRUE(vxtest::pumpBusUntil([&] {
            std::ifstream in(notes_);
            for (std::string line; std::getline(in, line);) {
                if (line == "answered IsStatusNotifierHostRegistered") return true;
            }
            return false;
        }));
        vxtest::settleBus({&connection.bus()});
        vxtest::settleBus({&connection.bus()});
    }
    bool marked() const { return std::filesystem::exists(*mach::runtimeFolder() + "/" + kTrayRelaunchMarker); }

    vxtest::ScopedAppState appState_;
    vxtest::TempFolder runtime_;
    std::string notes_ = (runtime_.path() / "watcher-notes.txt").string();
    std::shared_ptr<appkit::NullStatusBarItem> item = std::make_shared<appkit::NullStatusBarItem>();
    int relaunches = 0;
};

}  // namespace

TEST_F(LateTray, ATrayThatComesLaterRelaunchesOnceUntilAStartWithTheIcon) {
    if (vxtest::sessionBusAddress.empty()) GTEST_SKIP() << vxtest::sessionBusSkipReason;
    vxtest::ScopedBusConnection connection("late-tray");
    watchForLateTray(connection.bus());
    vxtest::settleBus({&connection.bus()});
    EXPECT_EQ(relaunches, 0);  // no tray yet

    auto tray = startTray();
    ASSERT_TRUE(tray);
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return relaunches == 1; }));
    EXPECT_TRUE(marked());

    // The tray comes again (its panel restarted): the relaunched copy stays as it is.
    tray->stop();
    tray = startTray();
    ASSERT_TRUE(tray);
    untilTheTrayAnswered(connection);
    EXPECT_EQ(relaunches, 1);

    // A start with the icon in a tray clears the marker: the next late tray may relaunch again.
    noteStartWithTray();
    EXPECT_FALSE(marked());
    tray->stop();
    tray = startTray();
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return relaunches == 2; }));
}

TEST_F(LateTray, AnIconAlreadyInATrayOrAFailedRelaunchLeavesNoMarker) {
    if (vxtest::sessionBusAddress.empty()) GTEST_SKIP() << vxtest::sessionBusSkipReason;
    // The tray is there when the watch begins: the answer comes at once.
    auto tray = startTray();
    ASSERT_TRUE(tray);
    vxtest::ScopedBusConnection connection("late-tray-present");
    ASSERT_TRUE(vxtest::pumpBusUntil([&] {
        return connection.bus().interface()->isServiceRegistered("org.kde.StatusNotifierWatcher").value();
    }));

    item->available = true;  // an XEmbed tray took the icon meanwhile
    lateTrayReady();
    EXPECT_EQ(relaunches, 0);
    EXPECT_FALSE(marked());

    item->available = false;
    lateTrayRelaunch() = [this]() -> std::optional<std::string> {
        ++relaunches;
        return std::string("no relaunch program");
    };
    watchForLateTray(connection.bus());
    ASSERT_TRUE(vxtest::pumpBusUntil([&] { return relaunches == 1; }));
    EXPECT_FALSE(marked());  // nothing was relaunched: a later tray may try again
}

int main(int argc, char** argv) { return vxtest::runQtTestsWithSessionBus(argc, argv); }

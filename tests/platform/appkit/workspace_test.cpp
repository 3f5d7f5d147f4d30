#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XDesktop.h"

using namespace appkit;
namespace fs = std::filesystem;

namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    // A bundle whose executable is a script that leaves a marker file beside the bundle.
    fs::path makeBundle(const std::string& executableName) {
        const fs::path bundle = root_ / "Marker.app";
        fs::create_directories(bundle / "Contents" / "MacOS");
        std::ofstream(bundle / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleExecutable</key><string>"
            << executableName << "</string></dict></plist>\n";
        const fs::path script = bundle / "Contents" / "MacOS" / "Marker";
        std::ofstream(script) << "#!/bin/sh\ntouch \"" << (root_ / "launched").string() << "\"\n";
        fs::permissions(script, fs::perms::owner_all);
        return bundle;
    }

    vxtest::TempFolder folder_{"vx-workspace"};
    const fs::path& root_ = folder_.path();
};

}  // namespace

TEST_F(WorkspaceTest, RunningApplicationsListProcessesWithTheirExecutables) {
    const auto apps = Workspace::shared().runningApplications();
    const auto self = std::find_if(apps.begin(), apps.end(), [](const auto& a) { return a.processIdentifier == getpid(); });
    ASSERT_NE(self, apps.end());
    EXPECT_EQ(self->executablePath, fs::read_symlink("/proc/self/exe").string());
    EXPECT_TRUE(std::is_sorted(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return a.processIdentifier < b.processIdentifier;
    }));
}

TEST_F(WorkspaceTest, LaunchesABundleByItsExecutable) {
    const fs::path bundle = makeBundle("Marker");
    EXPECT_EQ(Workspace::shared().launchApplication(bundle), std::nullopt);
    EXPECT_TRUE(vxtest::pollUntil([&] { return fs::exists(root_ / "launched"); }, std::chrono::seconds(10)));
}

TEST_F(WorkspaceTest, LaunchFailuresComeBackAsReasons) {
    EXPECT_TRUE(Workspace::shared().launchApplication(root_ / "Missing.app"));
    // The executable name must stay inside the bundle's MacOS folder.
    EXPECT_TRUE(Workspace::shared().launchApplication(makeBundle("../../../bin/true")));
    fs::remove_all(root_ / "Marker.app");
    EXPECT_TRUE(Workspace::shared().launchApplication(makeBundle("")));
    EXPECT_FALSE(fs::exists(root_ / "launched"));
}

TEST(WorkspaceURLs, OpenThroughTheDesktopsHandlerAsOneArgument) {
    fnd::SpawnRecorder recorder;
    EXPECT_EQ(Workspace::shared().openURL("https://www.quillmere.invalid/faq/"), std::nullopt);
    EXPECT_EQ(Workspace::shared().openURL("https://x.invalid/a b;$(id)"), std::nullopt);
    EXPECT_EQ(recorder.spawned, (std::vector<std::vector<std::string>>{{"xdg-open", "https://www.quillmere.invalid/faq/"},
                                                                      {"xdg-open", "https://x.invalid/a b;$(id)"}}));
}

TEST(WorkspaceNotifications, ReachTheirObserversInOrderUntilRemoved) {
    auto& ws = Workspace::shared();
    std::vector<std::string> seen;
    const auto a = ws.addObserver(WorkspaceNotification::didActivateApplication,
                                  [&](const auto& id) { seen.push_back("a:" + id.value_or("-")); });
    const auto b = ws.addObserver(WorkspaceNotification::didActivateApplication,
                                  [&](const auto& id) { seen.push_back("b:" + id.value_or("-")); });
    const auto space = ws.addObserver(WorkspaceNotification::activeSpaceDidChange,
                                      [&](const auto& id) { seen.push_back("space:" + id.value_or("-")); });
    ws.postForTesting(WorkspaceNotification::didActivateApplication, "com.example.one");
    ws.postForTesting(WorkspaceNotification::didDeactivateApplication, "com.example.one");
    ws.postForTesting(WorkspaceNotification::activeSpaceDidChange);
    ws.removeObserver(a);
    ws.postForTesting(WorkspaceNotification::didActivateApplication, "com.example.two");
    EXPECT_EQ(seen, (std::vector<std::string>{"a:com.example.one", "b:com.example.one", "space:-", "b:com.example.two"}));
    ws.removeObserver(b);
    ws.removeObserver(space);
    EXPECT_EQ(ws.activeApplicationBundleIdentifier(), std::nullopt);
}

/*
 * Runs the shared Workspace against real processes, small bundles written to a temporary folder,
 * and a recorder that collects spawned commands. Launching and opening report success as an empty
 * optional and failure as a reason. Notices go through observers registered on the one shared
 * object, so a test that adds observers has to remove them before its local variables go away. The
 * active-window test feeds process ids to an ActiveApplicationTracker, which looks up the owner's
 * bundle through a process folder and posts the changes to those same observers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Workspace.h"
#include "platform/foundation/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XDesktop.h"

using namespace appkit;
namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder, so bundles and the "launched" marker of one test
// cannot be seen by another.
class WorkspaceTest : public ::testing::Test {
protected:
    // A bundle whose executable is a script that leaves a marker file beside the bundle.
    fs::path makeBundle(const std::string& executableName) {
        // The script is always called "Marker", whatever name goes into Info.plist. Passing
        // another name therefore yields a bundle whose plist does not point at the script.
        const fs::path bundle = root_ / "Marker.app";
        fs::create_directories(bundle / "Contents" / "MacOS");
        std::ofstream(bundle / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleExecutable</key><string>"
            << executableName << "</string></dict></plist>\n";
        const fs::path script = bundle / "Contents" / "MacOS" / "Marker";
        // The stream is a temporary that closes at the end of the statement. Linux refuses to
        // execute a file that is still open for writing, so a named stream left open here would
        // break the launch.
        std::ofstream(script) << "#!/bin/sh\ntouch \"" << (root_ / "launched").string() << "\"\n";
        // A file made by ofstream has no execute permission, and without it the launch would fail.
        fs::permissions(script, fs::perms::owner_all);
        return bundle;
    }

    vxtest::TempFolder folder_{"vx-workspace"};
    // Refers into folder_ and must stay declared after it, because members are initialised in
    // declaration order.
    const fs::path& root_ = folder_.path();
};

}  // namespace

TEST_F(WorkspaceTest, RunningApplicationsListProcessesWithTheirExecutables) {
    const auto apps = Workspace::shared().runningApplications();
    // The test's own process is the one entry certain to exist on any machine, so it serves as the
    // sample.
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
    // The script runs in a process of its own, so its marker may appear after launchApplication
    // has returned. Hence polling instead of a single check.
    EXPECT_TRUE(vxtest::pollUntil([&] { return fs::exists(root_ / "launched"); }, std::chrono::seconds(10)));
}

TEST_F(WorkspaceTest, LaunchFailuresComeBackAsReasons) {
    // A true optional means that a reason came back; its wording is not checked.
    EXPECT_TRUE(Workspace::shared().launchApplication(root_ / "Missing.app"));
    // The executable name must stay inside the bundle's MacOS folder.
    EXPECT_TRUE(Workspace::shared().launchApplication(makeBundle("../../../bin/true")));
    // makeBundle reuses the same Marker.app path, so the previous bundle is removed before the
    // next case is built.
    fs::remove_all(root_ / "Marker.app");
    // Joined to the MacOS folder, an empty name gives the folder itself, which is no program to
    // run.
    EXPECT_TRUE(Workspace::shared().launchApplication(makeBundle("")));
    // The marker would exist if one of the failing launches had run the script after all.
    EXPECT_FALSE(fs::exists(root_ / "launched"));
}

TEST(WorkspaceURLs, OpenThroughTheDesktopsHandlerAsOneArgument) {
    // Has to exist before the openURL calls, whose argument lists it collects in order.
    fnd::SpawnRecorder recorder;
    EXPECT_EQ(Workspace::shared().openURL("https://www.quillmere.invalid/faq/"), std::nullopt);
    // The space, the semicolon and the $( ) would be split or expanded by a shell. They arrive
    // unchanged in a single argument, next to xdg-open.
    EXPECT_EQ(Workspace::shared().openURL("https://x.invalid/a b;$(id)"), std::nullopt);
    EXPECT_EQ(recorder.spawned, (std::vector<std::vector<std::string>>{{"xdg-open", "https://www.quillmere.invalid/faq/"},
                                                                      {"xdg-open", "https://x.invalid/a b;$(id)"}}));
}

TEST(WorkspaceNotifications, ReachTheirObserversInOrderUntilRemoved) {
    auto& ws = Workspace::shared();
    std::vector<std::string> seen;
    // A notice without an application identifier is logged as "-", which is how the space change
    // shows up below.
    const auto a = ws.addObserver(WorkspaceNotification::didActivateApplication,
                                  [&](const auto& id) { seen.push_back("a:" + id.value_or("-")); });
    const auto b = ws.addObserver(WorkspaceNotification::didActivateApplication,
                                  [&](const auto& id) { seen.push_back("b:" + id.value_or("-")); });
    const auto space = ws.addObserver(WorkspaceNotification::activeSpaceDidChange,
                                      [&](const auto& id) { seen.push_back("space:" + id.value_or("-")); });
    ws.postForTesting(WorkspaceNotification::didActivateApplication, "com.example.one");
    // Nobody observes deactivation here, so this adds nothing to seen; observers hear only the
    // kind they registered for.
    ws.postForTesting(WorkspaceNotification::didDeactivateApplication, "com.example.one");
    ws.postForTesting(WorkspaceNotification::activeSpaceDidChange);
    // Removing the first observer must leave the second in place: "com.example.two" reaches b
    // alone.
    ws.removeObserver(a);
    ws.postForTesting(WorkspaceNotification::didActivateApplication, "com.example.two");
    EXPECT_EQ(seen, (std::vector<std::string>{"a:com.example.one", "b:com.example.one", "space:-", "b:com.example.two"}));
    // The lambdas refer to the local seen, and the shared workspace outlives this test. An
    // observer left behind would write to a dead vector on a later notice.
    ws.removeObserver(b);
    ws.removeObserver(space);
    // Posting a notice by hand informs observers but does not set an active application.
    EXPECT_EQ(ws.activeApplicationBundleIdentifier(), std::nullopt);
}

// The desktop's active window, named by its owner's process id, turned into activity notices.
// The process folder is a stand-in for /proc: one folder per process with its "exe" link.
TEST_F(WorkspaceTest, ActiveWindowChangesPostNoticesForNamedApplicationsOnly) {
    const fs::path proc = root_ / "proc";
    // Fakes one running process: an empty executable, an optional Info.plist two levels above it,
    // and the process folder's "exe" link. For Contents/MacOS/Voxtrel the plist lands in Contents.
    const auto app = [&](pid_t pid, const fs::path& executable, std::optional<std::string> identifier) {
        fs::create_directories(executable.parent_path());
        std::ofstream(executable) << "";
        if (identifier) {
            std::ofstream(executable.parent_path().parent_path() / "Info.plist")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleIdentifier</key><string>"
                << *identifier << "</string></dict></plist>\n";
        }
        fs::create_directories(proc / std::to_string(pid));
        fs::create_symlink(executable, proc / std::to_string(pid) / "exe");
    };
    const fs::path main = root_ / "Voxtrel.app";
    app(100, main / "Contents/MacOS/Voxtrel", "com.quillmere.Voxtrel");
    // The engine's bundle sits inside the main application's, so the lookup has to take the
    // innermost one and report the engine's identifier, not com.quillmere.Voxtrel.
    app(200, main / "Contents/XPCServices/Engine.xpc/Contents/MacOS/Engine", "com.quillmere.Voxtrel-Engine");
    app(300, root_ / "Other.app/Contents/MacOS/Other", "org.example.Other");
    app(400, root_ / "NoInfo.app/Contents/MacOS/NoInfo", std::nullopt);
    app(500, root_ / "bin/tool", std::nullopt);
    // A bundle's Info.plist beside a loose executable is not its own.
    std::ofstream(root_ / "Info.plist") << "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                           "<string>com.example.stray</string></dict></plist>\n";
    // Two levels above this tool lies the stray Info.plist. A lookup that only climbed two
    // folders, without checking for the bundle layout, would report com.example.stray.
    app(600, root_ / "Contents/tool", std::nullopt);

    Workspace& ws = Workspace::shared();
    std::vector<std::string> seen;
    // The returned observer copies the tag but refers to seen, so it must be removed before seen
    // is destroyed.
    const auto record = [&](const char* tag) {
        return [&seen, tag](const std::optional<std::string>& id) { seen.push_back(std::string(tag) + (id ? *id : "-")); };
    };
    const auto on = ws.addObserver(WorkspaceNotification::didActivateApplication, record("+"));
    const auto off = ws.addObserver(WorkspaceNotification::didDeactivateApplication, record("-"));

    ActiveApplicationTracker tracker(proc);
    // The steps share one tracker and depend on their order, since each expectation builds on the
    // application left active by the step before. The first has no "-" notice because nothing was
    // active yet. The six owners that yield no identifier leave the engine active, so the move to
    // 300 still deactivates the engine.
    const struct {
        const char* what;
        std::optional<pid_t> owner;
        std::vector<std::string> notices;
    } steps[] = {
        {"our own window", 100, {"+com.quillmere.Voxtrel"}},
        {"the engine's window", 200, {"-com.quillmere.Voxtrel", "+com.quillmere.Voxtrel-Engine"}},
        {"another window of the engine", 200, {}},
        {"a window without a pid", std::nullopt, {}},
        {"a process that has quit", 999, {}},
        {"a bundle without Info.plist", 400, {}},
        {"an executable outside a bundle", 500, {}},
        {"a folder that only looks like a bundle", 600, {}},
        {"a pid that cannot be one", -1, {}},
        {"another process", 300, {"-com.quillmere.Voxtrel-Engine", "+org.example.Other"}},
        {"back to our window", 100, {"-org.example.Other", "+com.quillmere.Voxtrel"}},
    };
    for (const auto& step : steps) {
        // Cleared for each step, so that an empty expectation really means that this step posted
        // nothing.
        seen.clear();
        tracker.activeWindowOwnerChanged(step.owner);
        EXPECT_EQ(seen, step.notices) << step.what;
    }
    EXPECT_EQ(tracker.activeBundleIdentifier(), "com.quillmere.Voxtrel");
    // The lookup by itself needs no tracker: it answers for 200 although 100 is the active one.
    EXPECT_EQ(bundleIdentifierOfProcess(200, proc), "com.quillmere.Voxtrel-Engine");
    ws.removeObserver(on);
    ws.removeObserver(off);
}

// The shared workspace: the running applications, launching an application, opening an
// address, the active application, and the notifications about other applications and Spaces.
//
// Linux gives no application activation across processes: the desktop's active window stands in
// for it (ActiveApplicationTracker, fed from the X server where there is one). There are no
// Spaces, so nothing posts that notification outside tests. Observers are called on the thread
// that posts, in the order they were added.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace appkit {

struct RunningApplication {
    pid_t processIdentifier = 0;
    std::string executablePath;
};

enum class WorkspaceNotification { didActivateApplication, didDeactivateApplication, activeSpaceDidChange };

// Gets the bundle identifier of the application the notification is about (none for Spaces).
using WorkspaceObserver = std::function<void(const std::optional<std::string>& bundleIdentifier)>;

struct WorkspaceObserverToken {
    std::uint64_t id = 0;
    bool operator==(const WorkspaceObserverToken&) const = default;
};

class Workspace {
public:
    static Workspace& shared();

    // Every process whose executable we may read, by ascending process id. A process that runs
    // a replaced executable is listed with the executable's path.
    std::vector<RunningApplication> runningApplications() const;
    // Starts the application detached: a bundle (a folder) by its Contents/MacOS executable
    // named in its Info.plist, unless that runs already, anything else as the program itself.
    // The reason when it could not be started.
    std::optional<std::string> launchApplication(const std::filesystem::path& path) const;
    // Opens the address with the desktop's handler for its scheme (a web page in the default
    // browser), through xdg-open with the address as its one argument. The reason when the
    // handler could not be started.
    std::optional<std::string> openURL(const std::string& url) const;
    // Opens the address the same way and waits, off the main queue, for the handler to end; the
    // completion runs on the main queue with nothing when it ended with status 0, else the
    // reason (it could not start, or its exit status: no browser took the address).
    using OpenURLCompletion = std::function<void(const std::optional<std::string>& failure)>;
    void openURL(const std::string& url, OpenURLCompletion completion) const;
    // The active application's bundle identifier; none on Linux.
    std::optional<std::string> activeApplicationBundleIdentifier() const { return std::nullopt; }

    WorkspaceObserverToken addObserver(WorkspaceNotification name, WorkspaceObserver observer);
    void removeObserver(WorkspaceObserverToken token);
    // Delivers the notification to its observers; one added by an observer waits for the next,
    // one removed by an earlier observer is not called.
    void post(WorkspaceNotification name, const std::optional<std::string>& bundleIdentifier = std::nullopt);
    // Test hook: the same as post.
    void postForTesting(WorkspaceNotification name, const std::optional<std::string>& bundleIdentifier = std::nullopt);

private:
    Workspace() = default;
    struct Observers;
    Observers& observers();
};

// The bundle identifier of a running process: CFBundleIdentifier of the Info.plist of the bundle
// whose Contents/MacOS folder holds its executable (read from <processRoot>/<pid>/exe). Nothing
// for a process that has quit, an executable outside a bundle, or a bundle without Info.plist
// or identifier; no other file is read.
std::optional<std::string> bundleIdentifierOfProcess(pid_t pid, const std::filesystem::path& processRoot = "/proc");

// Turns changes of the desktop's active window into the workspace's did-deactivate (for the
// application that was active) and did-activate (for the new one) notices. A window whose
// owner cannot be named (no process id, a process that has quit, no bundle identifier) posts
// nothing and changes nothing; a window of the application already active posts nothing.
class ActiveApplicationTracker {
public:
    explicit ActiveApplicationTracker(std::filesystem::path processRoot = "/proc") : processRoot_(std::move(processRoot)) {}

    // The owner of the new active window, by its process id (none when the window has none).
    void activeWindowOwnerChanged(std::optional<pid_t> pid);
    const std::optional<std::string>& activeBundleIdentifier() const { return active_; }

private:
    std::filesystem::path processRoot_;
    std::optional<std::string> active_;
};

}  // namespace appkit

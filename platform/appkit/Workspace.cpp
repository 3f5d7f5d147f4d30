/*
 * Reads the symbolic links under /proc to learn which programs run, starts programs and addresses
 * as child processes, and hands notifications to observers. Launching a bundle first resolves its
 * executable and looks for it in the process list, and only then spawns. The tracker takes the
 * same /proc link for one process id, walks up to the enclosing bundle and posts through the
 * shared workspace. Launching and opening report failure as a reason in text, so an empty result
 * is the good outcome.
 */
#include "platform/appkit/Workspace.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ObserverList.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"

namespace appkit {

namespace {

namespace fs = std::filesystem;

// Nothing comes back when the link cannot be read: the process has ended, belongs to another user,
// or is a kernel thread without an executable.
std::optional<std::string> readExecutablePath(const fs::path& processFolder) {
    std::error_code ec;
    std::string target = fs::read_symlink(processFolder / "exe", ec).string();
    if (ec || target.empty()) return std::nullopt;
    // The kernel marks an executable that was replaced while it runs; it still runs from there.
    constexpr std::string_view kDeleted = " (deleted)";
    // "/opt/a/run (deleted)" becomes "/opt/a/run"; without the cut, comparing paths and finding
    // the bundle would both miss the process.
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return target;
}

// /proc also holds names such as "self" and "meminfo". The digits-only test is what lets std::stol
// parse the name later; the empty name needs its own test because all_of holds for an empty range.
bool isProcessFolderName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The program a launch starts, or the reason there is none.
std::variant<fs::path, std::string> programToLaunch(const fs::path& path) {
    std::error_code ec;
    // A path that does not exist also takes this way out, so it is left to the spawn to judge.
    if (!fs::is_directory(path, ec)) return fs::absolute(path, ec);
    const auto executable = fnd::Bundle(path).executablePath();
    if (!executable) return std::string("The bundle names no executable");
    return fs::absolute(*executable, ec);
}

}  // namespace

struct Workspace::Observers {
    struct Entry {
        WorkspaceNotification name;
        WorkspaceObserver observer;
    };
    fnd::ObserverList<Entry> entries;
};

Workspace& Workspace::shared() {
    // Allocated once and not destroyed, so it can still be used while other static objects are
    // torn down at exit.
    static auto* workspace = new Workspace;
    return *workspace;
}

Workspace::Observers& Workspace::observers() {
    static auto* list = new Observers;
    return *list;
}

std::vector<RunningApplication> Workspace::runningApplications() const {
    std::vector<RunningApplication> apps;
    std::error_code ec;
    // Processes come and go during the walk. The error_code forms end the loop where the others
    // would throw, and an entry that has vanished merely yields no path.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isProcessFolderName(name)) continue;
        if (auto exe = readExecutablePath(it->path())) {
            apps.push_back({static_cast<pid_t>(std::stol(name)), std::move(*exe)});
        }
    }
    std::sort(apps.begin(), apps.end(),
              [](const auto& a, const auto& b) { return a.processIdentifier < b.processIdentifier; });
    return apps;
}

std::optional<std::string> Workspace::launchApplication(const fs::path& path) const {
    const auto program = programToLaunch(path);
    if (const auto* reason = std::get_if<std::string>(&program)) return *reason;
    const fs::path& executable = std::get<fs::path>(program);
    // An application bundle runs once: launching one that runs already starts no second copy.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        // The /proc link holds a path with symbolic links resolved, so the bundle's path is
        // resolved too; launched through a link, it would otherwise not match.
        const std::string running = fs::weakly_canonical(executable, ec).string();
        const auto apps = runningApplications();
        if (std::any_of(apps.begin(), apps.end(), [&](const auto& app) { return app.executablePath == running; })) {
            // Already running counts as success, the same answer as for a fresh start.
            return std::nullopt;
        }
    }
    const auto result = fnd::spawnDetached({executable.string()});
    if (result.pid < 0) return result.error;
    return std::nullopt;
}

std::optional<std::string> Workspace::openURL(const std::string& url) const {
    const auto result = fnd::spawnDetached({"xdg-open", url});
    if (result.pid < 0) return result.error;
    return std::nullopt;
}

void Workspace::openURL(const std::string& url, OpenURLCompletion completion) const {
    // The task outlives this call, so it holds its own copy of the address and the completion.
    fnd::DispatchQueue::global().async([url, completion = std::move(completion)] {
        const auto status = fnd::runProcess({"xdg-open", url});
        std::optional<std::string> failure;
        if (!status) {
            failure = "\"xdg-open\" could not be run to its end";
        } else if (*status != 0) {
            failure = "\"xdg-open\" ended with status " + std::to_string(*status);
        }
        // The result goes back to the main queue even when the handler could not run; an empty
        // completion is allowed and skipped.
        fnd::DispatchQueue::main().async([completion, failure] {
            if (completion) completion(failure);
        });
    });
}

WorkspaceObserverToken Workspace::addObserver(WorkspaceNotification name, WorkspaceObserver observer) {
    return {observers().entries.add({name, std::move(observer)})};
}

void Workspace::removeObserver(WorkspaceObserverToken token) { observers().entries.remove(token.id); }

void Workspace::postForTesting(WorkspaceNotification name, const std::optional<std::string>& bundleIdentifier) {
    post(name, bundleIdentifier);
}

void Workspace::post(WorkspaceNotification name, const std::optional<std::string>& bundleIdentifier) {
    observers().entries.notify([&](const Observers::Entry& entry) { return entry.name == name; },
                               [&](const Observers::Entry& entry) { entry.observer(bundleIdentifier); });
}

std::optional<std::string> bundleIdentifierOfProcess(pid_t pid, const fs::path& processRoot) {
    if (pid <= 0) return std::nullopt;
    const auto exe = readExecutablePath(processRoot / std::to_string(pid));
    if (!exe) return std::nullopt;
    // Only the bundle that holds the executable counts: <bundle>/Contents/MacOS/<executable>.
    const fs::path executable = fs::path(*exe).lexically_normal();
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    // For /opt/Foo.app/Contents/MacOS/foo the two parents are named MacOS and Contents, and the
    // bundle is /opt/Foo.app. A helper one folder deeper is refused.
    if (!executable.is_absolute() || macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    const auto identifier = fnd::Bundle(contents.parent_path()).infoString("CFBundleIdentifier");
    if (!identifier || identifier->empty()) return std::nullopt;
    return identifier;
}

void ActiveApplicationTracker::activeWindowOwnerChanged(std::optional<pid_t> pid) {
    if (!pid) return;
    auto identifier = bundleIdentifierOfProcess(*pid, processRoot_);
    // Returning before the exchange keeps the last named application: A, then an unnamed window,
    // then A again posts nothing.
    if (!identifier || identifier == active_) return;
    // The new identifier is stored before either notice goes out, so an observer of the
    // deactivation already sees the new application in the tracker. The first change has no
    // previous one and posts only the activation.
    const auto previous = std::exchange(active_, std::move(identifier));
    if (previous) Workspace::shared().post(WorkspaceNotification::didDeactivateApplication, previous);
    Workspace::shared().post(WorkspaceNotification::didActivateApplication, active_);
}

}  // namespace appkit

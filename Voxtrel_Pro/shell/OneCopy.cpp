#include "shell/OneCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "model/SharedEngineGUI.h"
#include "platform/appkit/SingleInstance.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "shell/relaunch/Relaunch.h"

namespace {

enum class LockState { held, heldByAnother, unusable };

std::filesystem::path lockFilePath() { return libraryURL() / applicationName() / kOneCopyLockFile; }

// Takes the data folder's lock; the descriptor it is held by goes to `held` (the system lets
// the lock go when the last copy of the descriptor closes, however the process ends).
LockState takeDataFolderLock(std::string& why, int* held = nullptr) {
    const std::filesystem::path path = lockFilePath();
    if (auto error = fnd::createDirectories(path.parent_path())) {
        why = error->description;
        return LockState::unusable;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        why = path.string() + ": " + std::strerror(errno);
        return LockState::unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (held) *held = fd;
        return LockState::held;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return LockState::heldByAnother;
    why = path.string() + ": " + std::strerror(error);
    return LockState::unusable;
}

}  // namespace

int takeDataFolderLockForRelaunch() {
    std::string why;
    int fd = -1;
    if (takeDataFolderLock(why, &fd) == LockState::held) return fd;
    fnd::systemLog("single instance: the relaunch goes without the lock" + (why.empty() ? std::string() : ": " + why));
    return -1;
}

bool adoptHandedOverLock() {
    const char* named = std::getenv(relaunch::kHandedOverLockVariable);
    if (named == nullptr) return false;
    const std::string text = named;
    // Nothing started from here (the engine, a later relaunch) is meant by it.
    ::unsetenv(relaunch::kHandedOverLockVariable);
    const auto fd = relaunch::parseProcessIdentifier(text);
    if (!fd) return false;
    struct stat handed {}, file {};
    if (::fstat(*fd, &handed) != 0 || ::lstat(lockFilePath().c_str(), &file) != 0) return false;
    if (!S_ISREG(handed.st_mode) || handed.st_dev != file.st_dev || handed.st_ino != file.st_ino) return false;
    // The relaunch program's descriptor shares the lock with ours: taking it again keeps it.
    if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) return false;
    ::fcntl(*fd, F_SETFD, FD_CLOEXEC);
    return true;
}

std::optional<int> oneCopyExitStatus(std::function<void()> showMainWindow) {
    static auto* claim = new appkit::InstanceClaim;  // the one copy's listener lives as long as the process
    auto onRequest = [show = std::move(showMainWindow)] {
        fnd::systemLog("single instance: a later launch asked for the main window");
        fnd::DispatchQueue::main().async(show);
    };
    // A copy the relaunch program started holds the lock already; the copy it ended is gone.
    if (adoptHandedOverLock()) {
        *claim = appkit::listenAsOneCopy(kOneCopyName, std::move(onRequest));
        if (!claim->listener) fnd::systemLog("single instance: later launches cannot reach this copy: " + claim->error);
        return std::nullopt;
    }
    // A copy that answers is asked first, before anything is touched (the lock's file included).
    std::string error;
    bool nobodyListens = false;
    if (appkit::askRunningCopyToShow(kOneCopyName, error, false, &nobodyListens)) {
        fnd::systemLog("single instance: handed over to the running copy");
        return 0;
    }
    std::string why;
    switch (takeDataFolderLock(why)) {
    case LockState::held:
        *claim = appkit::listenAsOneCopy(kOneCopyName, std::move(onRequest));
        if (!claim->listener) fnd::systemLog("single instance: later launches cannot reach this copy: " + claim->error);
        return std::nullopt;
    case LockState::heldByAnother:
        // The copy holding the lock may not listen yet: it is given the whole bound once more.
        if (nobodyListens && appkit::askRunningCopyToShow(kOneCopyName, error)) {
            fnd::systemLog("single instance: handed over to the running copy");
            return 0;
        }
        fnd::systemLog(applicationName() + " is already running but not answering (" + error + ")");
        return 1;
    case LockState::unusable:
        break;
    }
    // Without the lock (the data folder's trouble is reported by start-up) the runtime folder
    // alone decides, as well as it can.
    fnd::systemLog("single instance: no lock: " + why);
    *claim = appkit::claimSingleInstance(kOneCopyName, std::move(onRequest));
    if (claim->handedOver) {
        fnd::systemLog(claim->error.empty() ? "single instance: handed over to the running copy"
                                            : "single instance: handed over to the running copy; " + claim->error);
        return 0;
    }
    if (!claim->listener) fnd::systemLog("single instance: running alone: " + claim->error);
    return std::nullopt;
}

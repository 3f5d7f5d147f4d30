// One running copy of the application per user. Start-up decides it before it touches anything
// else (settings, presets, the engine, the plug-in): a launch that reaches a running copy through
// the user's runtime folder asks it to show its main window and ends. Otherwise the copy that
// holds an advisory lock on a file in the data folder runs, and a launch that finds the lock held
// but cannot reach its holder ends too, so a runtime folder that cannot be used (a symlink, a
// file, another user's folder) never starts a second copy on the same data. Main queue only.
#pragma once

#include <functional>
#include <optional>

// The name the running copy holds in the user's private runtime folder.
inline constexpr const char* kOneCopyName = "com.quillmere.voxtrelV2";
// The lock file in the data folder (<Library>/<applicationName>).
inline constexpr const char* kOneCopyLockFile = ".one-copy.lock";

// Nothing when this process is the one copy from now on: showMainWindow then runs on the main
// queue each time a later launch asks. Otherwise the status this launch ends with: 0 when the
// running copy was asked and showed its window; 1 when it holds the lock but did not answer in
// time ("… is already running but not answering"). Needs the application object.
std::optional<int> oneCopyExitStatus(std::function<void()> showMainWindow);

// After an import replaced the data folder: the lock of the new folder, taken for the relaunch
// to hand on to the next copy (the old folder's lock went with the old folder). Its descriptor,
// closed on exec; -1 when it cannot be taken.
int takeDataFolderLockForRelaunch();
// Start-up of a copy the relaunch program started: takes the lock it handed on, when the
// descriptor named in the environment is the data folder's lock file; then this copy holds the
// lock without a moment when it was free. False when none was handed on.
bool adoptHandedOverLock();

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

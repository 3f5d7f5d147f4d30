// One running copy of the application per user. Start-up claims the application's name before
// it touches anything (settings, presets, the engine, the plug-in); a later launch of the same
// user finds the running copy, asks it to show its main window and ends. Main queue only.
#pragma once

#include <functional>

// The name the running copy holds in the user's private runtime folder.
inline constexpr const char* kOneCopyName = "com.quillmere.voxtrelV2";

// True when another copy runs and was asked to show its main window: this launch ends now.
// Otherwise this process is the one copy from now on, and showMainWindow runs on the main queue
// each time a later launch asks (or, when the runtime folder cannot be used, it runs alone after
// one log line). Needs the application object.
bool handedOverToRunningCopy(std::function<void()> showMainWindow);

// The status bar's item: the one place that holds it, below the status view that draws into it
// and the manager that drives both. Main queue only.
#pragma once

#include <memory>

#include "platform/appkit/StatusBarItem.h"

// The status bar's item, made on first use as an icon of the desktop's tray (an item that shows
// nothing when the process has no QApplication). Tests put a NullStatusBarItem in its place
// before anything uses it.
std::shared_ptr<appkit::StatusBarItem>& statusItem();
// Puts the item in the status item's place without making one first; null: one is made anew on
// first use. Returns the item it replaced (null when none was made yet).
std::shared_ptr<appkit::StatusBarItem> setStatusItem(std::shared_ptr<appkit::StatusBarItem> item);

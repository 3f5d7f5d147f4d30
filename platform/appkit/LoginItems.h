// The user's login items: the applications the desktop starts at login, kept as XDG autostart
// entries in $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
//
// An application is a bundle folder; its entry names the bundle in "X-Voxtrel-Bundle" and runs
// the bundle's executable. Entries written by others count when their program lies in a
// "*.app/Contents/MacOS/" folder. The folder is read afresh at every call.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/foundation/Files.h"

namespace appkit {

class LoginItemHelper {
public:
    // Turns the login item for the bundle on (writes its entry, atomically) or off (removes
    // every entry that starts it). Refuses a bundle without an executable, or whose path holds a
    // line break, which an entry cannot carry safely.
    fnd::FileResult setLaunchAtLogin(const std::filesystem::path& bundlePath, bool on) const;
    bool launchesAtLogin(const std::filesystem::path& bundlePath) const;
    // The bundles the entries start, in file-name order. Entries that cannot be read, are
    // hidden or name no bundle are skipped; an unreadable folder gives none.
    std::vector<std::filesystem::path> loginItems() const;

    static std::filesystem::path autostartFolder();
};

// How bundle paths are compared: absolute, lexically normal, without a trailing separator.
std::filesystem::path normalisedBundlePath(const std::filesystem::path& path);

}  // namespace appkit

// The one login-item helper, made on first use.
appkit::LoginItemHelper& loginItemHelper();

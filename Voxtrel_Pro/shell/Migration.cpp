/*
 * Carries an older installation forward in three separate steps, each finding out from the disk or
 * the login items whether it has work. Preferences are copied and the older file stays. The data
 * folder gets its new subfolders by copying, is renamed, loses the older subfolders and ends in a
 * relaunch. Login items are gathered before the first of them is changed.
 */
#include "shell/Migration.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "model/GuiLog.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/LoginItems.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "shell/FolderMoves.h"
#include "shell/Utilities.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOlderPreferences = "com.quillmere.voxtrel.plist";
constexpr std::string_view kCurrentPreferences = "com.quillmere.voxtrelV2.plist";
constexpr std::array<std::string_view, 3> kOlderApplicationNames = {"Voxtrel.app", "Voxtrel Pro.app",
                                                                    "Voxtrel Lite.app"};
constexpr std::chrono::seconds kPauseBeforeRelaunch{1};

// Empty outside tests: the pause is a real one.
std::function<void(std::chrono::milliseconds)>& testPause() {
    static std::function<void(std::chrono::milliseconds)> pause;
    return pause;
}

void pauseBeforeRelaunch() {
    // A pause set by a test replaces the sleep and receives the second as 1000 milliseconds.
    if (testPause()) return testPause()(kPauseBeforeRelaunch);
    std::this_thread::sleep_for(kPauseBeforeRelaunch);
}

bool logMigrationFailure(const std::string& why) {
    fnd::systemLog("folderLayoutMigration: FAILED - " + why);
    return false;
}

}  // namespace

bool moveOldDefaults() {
    const fs::path& library = libraryURL();
    if (library.empty()) return false;
    const fs::path older = library / "Preferences" / kOlderPreferences;
    const fs::path current = library / "Preferences" / kCurrentPreferences;
    // The current file alone settles both ways out: present gives true even without an older file,
    // while absent here means that both are missing, which counts as a failure.
    if (!fnd::itemExists(older) || fnd::itemExists(current)) {
        if (fnd::itemExists(current)) return true;
        fnd::systemLog("moveOldDefaults: FAILED");
        return false;
    }
    // Through a temporary file: a half-written copy would count as the current file for good.
    const auto bytes = fnd::readFile(older);
    if (!bytes || fnd::writeFileAtomically(current, *bytes)) {
        fnd::systemLog("moveOldDefaults: FAILED");
        return false;
    }
    fnd::systemLog("moveOldDefaults: OK");
    return true;
}

bool folderLayoutMigration() {
    const fs::path older = libraryURL() / applicationName();
    const fs::path current = libraryURL() / (applicationName() + ".nosync");
    if (!fnd::itemExists(older / "Presets.nosync")) return false;
    // Moving the folder into an existing one would hide it from the application.
    if (fnd::itemExists(current)) return logMigrationFailure(current.string() + " exists");

    // For an application named X, X/Presets.nosync is copied to X/Presets, which the rename below
    // turns into X.nosync/Presets.
    std::vector<FolderCopy> copies = {{older / "Presets.nosync", older / "Presets"}};
    if (fnd::itemExists(older / "Settings.nosync")) copies.push_back({older / "Settings.nosync", older / "Settings"});
    if (auto error = mergeCopyFolders(copies)) return logMigrationFailure(error->description);
    // The rename waits until the copies have succeeded: after an earlier failure Presets.nosync is
    // still under the older name, where the check above finds it at the next launch.
    if (auto error = renameFolder(older, current)) return logMigrationFailure(error->description);
    // The older folders go last, once their copies are in the folder's new place.
    for (const char* name : {"Presets.nosync", "Settings.nosync"}) {
        if (!fnd::itemExists(current / name)) continue;
        // A failed removal is only logged, since the data already sits in the renamed folder, and
        // the relaunch still follows.
        if (auto error = fnd::removeItem(current / name)) logMigrationFailure(error->description);
    }

    pauseBeforeRelaunch();
    if (auto error = relaunch()) return logMigrationFailure("relaunch: " + *error);
    return true;
}

std::vector<fs::path> findOldLoginItems() {
    const fs::path running = appkit::normalisedBundlePath(fnd::Bundle::main().bundlePath());
    std::vector<fs::path> old;
    for (auto& item : loginItemHelper().loginItems()) {
        const std::string name = item.filename().string();
        const bool olderName = std::find(kOlderApplicationNames.begin(), kOlderApplicationNames.end(), name) !=
                               kOlderApplicationNames.end();
        // The running bundle may carry an older name itself; comparing whole paths keeps its own
        // item out, while the same name in another folder counts as old.
        if (olderName && item != running) old.push_back(std::move(item));
    }
    return old;
}

void updateStartupItems() {
    guiLog("updateStartupItems: looking for existance of old startup item");
    const auto old = findOldLoginItems();
    // Leaving here keeps a user without an older item from being given a login item below.
    if (old.empty()) {
        guiLog("updateStartupItems: no invalid startup items found");
        return;
    }
    for (const auto& item : old) {
        guiLog("updateStartupItems: old app found " + item.string());
        // An error is logged and the loop goes on, so one failing item stops neither the other
        // removals nor the new entry for the running bundle.
        if (auto error = loginItemHelper().setLaunchAtLogin(item, false)) guiLog("updateStartupItems: " + error->description);
    }
    const fs::path& running = fnd::Bundle::main().bundlePath();
    guiLog("updateStartupItems: setting startup item for " + running.string());
    if (auto error = loginItemHelper().setLaunchAtLogin(running, true)) guiLog("updateStartupItems: " + error->description);
}

void setFolderLayoutPauseForTesting(std::function<void(std::chrono::milliseconds)> pause) {
    testPause() = std::move(pause);
}

// Where things are: the user's Library and Documents folders and the main bundle.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace fnd {

// The user's Library folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path userLibraryFolder();
// The user's Documents folder: $XDG_DOCUMENTS_DIR, else ~/Documents.
std::filesystem::path userDocumentsFolder();
// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path userConfigFolder();
std::filesystem::path homeFolder();
// An application's data folder: <Library>/<name>, or <Library>/<name>.nosync while that exists
// (looked up at every call).
std::filesystem::path applicationDataFolder(const std::string& applicationName);

// A bundle: a folder with Contents/Info.plist, Contents/MacOS and Contents/Resources.
class Bundle {
public:
    explicit Bundle(std::filesystem::path path);
    const std::filesystem::path& bundlePath() const { return path_; }
    std::filesystem::path contentsPath() const { return path_ / "Contents"; }
    std::filesystem::path resourcePath() const { return contentsPath() / "Resources"; }
    std::filesystem::path executableFolder() const { return contentsPath() / "MacOS"; }
    // Contents/Info.plist as a dictionary (empty when missing or unreadable), read when made.
    const Dictionary& infoDictionary() const;
    // A text entry of the Info dictionary.
    std::optional<std::string> infoString(const std::string& key) const;
    // Contents/MacOS/<CFBundleExecutable>; nothing when the Info dictionary names no file of
    // that folder (a missing name, or one with a path separator, "." or "..").
    std::optional<std::filesystem::path> executablePath() const;

    // The bundle the running executable lies in (found from /proc/self/exe: .../Contents/MacOS/x),
    // or the one installed with setMainBundlePath.
    static const Bundle& main();
    static void setMainBundlePath(const std::filesystem::path& path);
    // The application the running code belongs to: the main bundle, or the application whose
    // XPCServices folder holds it (<app>/Contents/XPCServices/<service>.xpc).
    static std::filesystem::path applicationBundlePath();

private:
    std::filesystem::path path_;
    Dictionary info_;
};

}  // namespace fnd

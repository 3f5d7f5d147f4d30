/*
 * Finds the user's folders from environment variables with fallbacks under the home folder, and
 * reads bundles from their Info.plist. The folder functions look at the environment again at each
 * call, whereas the main bundle is made once, on first use, and kept in a state shared under a
 * mutex. setMainBundlePath swaps that bundle, and applicationBundlePath starts from whichever one
 * is current.
 */
#include "platform/foundation/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/foundation/Files.h"

namespace fnd {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;  // relative values are invalid for these variables
    return p;
}

struct MainBundleState {
    std::mutex m;
    std::unique_ptr<Bundle> bundle;
    std::vector<std::unique_ptr<Bundle>> replaced;  // references handed out stay valid
};

MainBundleState& mainBundleState() {
    // Never destroyed, so the main bundle can still be asked for while static objects are torn
    // down.
    static auto* s = new MainBundleState;
    return *s;
}

// "/opt/App/Contents/MacOS/app" gives "/opt/App"; an executable outside that layout, such as
// "/usr/bin/app", gives its own folder, "/usr/bin". An unreadable link gives an empty path.
fs::path bundleOfExecutable() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // <bundle>/Contents/MacOS/<executable>
    const fs::path macos = exe.parent_path();
    if (macos.filename() == "MacOS" && macos.parent_path().filename() == "Contents") {
        return macos.parent_path().parent_path();
    }
    return exe.parent_path();
}

}  // namespace

fs::path homeFolder() {
    if (auto home = absoluteFromEnvironment("HOME")) return *home;
    // Reached when HOME is unset, empty or relative; the password database then names the folder.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

fs::path userLibraryFolder() {
    if (auto p = absoluteFromEnvironment("XDG_DATA_HOME")) return *p;
    return homeFolder() / ".local" / "share";
}

fs::path userDocumentsFolder() {
    if (auto p = absoluteFromEnvironment("XDG_DOCUMENTS_DIR")) return *p;
    return homeFolder() / "Documents";
}

fs::path userConfigFolder() {
    if (auto p = absoluteFromEnvironment("XDG_CONFIG_HOME")) return *p;
    return homeFolder() / ".config";
}

fs::path applicationDataFolder(const std::string& applicationName) {
    const auto library = userLibraryFolder();
    std::error_code ec;
    // With ec passed, a failed look counts as not existing instead of throwing, and the plain name
    // is used.
    const bool noSync = fs::exists(library / (applicationName + ".nosync"), ec);
    return library / (noSync ? applicationName + ".nosync" : applicationName);
}

Bundle::Bundle(fs::path path) : path_(std::move(path)) {
    auto value = readPropertyListFile(contentsPath() / "Info.plist");
    // A property list whose root is not a dictionary is treated like a missing one, leaving info_
    // empty.
    const Dictionary* dict = value ? value->dictionary() : nullptr;
    if (dict) info_ = *dict;
}

const Dictionary& Bundle::infoDictionary() const { return info_; }

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    const auto& info = infoDictionary();
    auto it = info.find(key);
    // An entry of another type, such as a number, counts as absent; it is not converted to text.
    if (it == info.end() || it->second.string() == nullptr) return std::nullopt;
    return *it->second.string();
}

std::optional<fs::path> Bundle::executablePath() const {
    const auto name = infoString("CFBundleExecutable");
    // The name must stay a single component, since joining "../x" or an absolute path would lead
    // out of the MacOS folder.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) {
        return std::nullopt;
    }
    return executableFolder() / *name;
}

const Bundle& Bundle::main() {
    auto& s = mainBundleState();
    std::lock_guard lock(s.m);
    if (!s.bundle) s.bundle = std::make_unique<Bundle>(bundleOfExecutable());
    // The lock ends here, yet the reference stays usable, because a replaced bundle is kept rather
    // than destroyed.
    return *s.bundle;
}

fs::path Bundle::applicationBundlePath() {
    const fs::path main = Bundle::main().bundlePath();
    const fs::path services = main.parent_path();
    // For "/opt/App/Contents/XPCServices/S.xpc" the parent is the services folder, and two steps
    // up from there is "/opt/App".
    if (services.filename() == "XPCServices" && services.parent_path().filename() == "Contents") {
        return services.parent_path().parent_path();
    }
    return main;
}

void Bundle::setMainBundlePath(const fs::path& path) {
    auto& s = mainBundleState();
    std::lock_guard lock(s.m);
    // Each replacement keeps the old bundle for the rest of the process, so memory grows with
    // every call.
    if (s.bundle) s.replaced.push_back(std::move(s.bundle));
    s.bundle = std::make_unique<Bundle>(path);
}

}  // namespace fnd

#include "devices/VXDriverManager.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>  // glibc 2.36 declares these without C linkage for C++
}

#include <algorithm>
#include <optional>
#include <utility>

#include "devices/Alerts.h"
#include "devices/DeviceLookups.h"
#include "devices/DevicesNeighbours.h"
#include "devices/SpawnedEngines.h"
#include "platform/coreaudio/AudioServer.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDriverBundleName = "Voxtrel Driver.driver";
constexpr int kEngineDeviceLooks = 21;
constexpr double kSecondsBetweenLooks = 1.0;

class GrantingAuthorizer final : public DriverInstallAuthorizer {
public:
    bool authorize() override { return true; }
};

[[noreturn]] void driverInstallationFailed() {
    fatalAlert("Driver intallation failed", "Voxtrel cannot run without the driver and must terminate.", true);
}

// CFBundleVersion of a bundle's Contents/Info.plist; nothing when the file, the dictionary or a
// text under the key is missing.
std::optional<std::string> bundleVersion(const fs::path& bundle) {
    const auto info = fnd::readPropertyListFile(bundle / "Contents" / "Info.plist");
    const fnd::Value* version = info && info->dictionary() ? info->find("CFBundleVersion") : nullptr;
    if (version == nullptr || version->string() == nullptr) return std::nullopt;
    return *version->string();
}

bool isWithin(const fs::path& path, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// Copies a bundle folder into an existing empty folder: folders, files, and links that stay
// inside the bundle (written relative, so they stay inside the copy). Anything else, a link
// that leads out of the bundle above all, refuses the whole copy with the reason.
std::optional<std::string> copyBundle(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::path root = fs::canonical(source, ec);
    if (ec || !fs::is_directory(root, ec)) return source.string() + ": not a bundle folder";
    fs::permissions(target, fs::status(root, ec).permissions(), ec);  // the temporary folder was made private
    if (ec) return target.string() + ": " + ec.message();
    fs::recursive_directory_iterator it(root, ec), end;
    fs::path at = root;  // where an error happened
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& from = it->path();
        at = from;
        const fs::path to = target / from.lexically_relative(root);
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(status)) {
            const fs::path link = fs::read_symlink(from, ec);
            if (ec) break;
            const fs::path resolved = fs::weakly_canonical(from.parent_path() / link, ec);
            if (ec) break;
            if (link.is_absolute() || !isWithin(resolved, root)) return from.string() + ": link leads out of the bundle";
            fs::create_symlink(link, to, ec);
        } else if (fs::is_directory(status)) {
            fs::create_directory(to, from, ec);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(from, to, ec);
        } else {
            return from.string() + ": neither file, folder nor link";
        }
        if (ec) break;
    }
    if (ec) return at.string() + ": " + ec.message();
    return std::nullopt;
}

// One look on the global queue. Its answer goes to the main queue, which ends the wait or times
// the next look a second later: the looks never overlap and no thread sleeps between them.
void lookForEngineDevice(DriverReadyCompletion completion, int look) {
    const bool found = engineDevice().id != ca::kAudioObjectUnknown;
    fnd::DispatchQueue::main().async([completion = std::move(completion), look, found] {
        if (found || look >= kEngineDeviceLooks) {
            finishDriverCheck(completion);
            return;
        }
        fnd::DispatchQueue::global().asyncAfter(kSecondsBetweenLooks,
                                                [completion, look] { lookForEngineDevice(completion, look + 1); });
    });
}

// Ends one recorded engine, only while it is still our own child (running, or ended and not yet
// reaped): a pid that has been reaped may already name another process.
void endSpawnedEngine(pid_t pid) {
    const int process = pidfd_open(pid, 0);
    if (process < 0) return;
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        pidfd_send_signal(process, SIGKILL, nullptr, 0);
    close(process);
}

}  // namespace

void onDriverReady(bool ready) {
    if (!ready) driverInstallationFailed();
    devicesNeighbours().driverReady();
}

fs::path bundledDriverPath() { return fnd::Bundle::main().resourcePath() / kDriverBundleName; }

fs::path installedDriverPath() { return ca::audioServerPlugInFolder() / kDriverBundleName; }

// MARK: VXDriverManager

VXDriverManager::VXDriverManager() : authorizer_(std::make_shared<GrantingAuthorizer>()) {}

VXDriverManager& VXDriverManager::shared() {
    static auto* manager = new VXDriverManager;
    return *manager;
}

void VXDriverManager::setAuthorizer(std::shared_ptr<DriverInstallAuthorizer> authorizer) {
    authorizer_ = authorizer ? std::move(authorizer) : std::make_shared<GrantingAuthorizer>();
}

void VXDriverManager::installDriverIfNeeded(const DriverReadyCompletion& completion) {
    const auto shipped = bundleVersion(bundledDriverPath());
    if (!shipped) driverInstallationFailed();
    if (bundleVersion(installedDriverPath()) == shipped && engineDevice().id != ca::kAudioObjectUnknown) {
        completion(true);
        return;
    }
    if (!install()) driverInstallationFailed();
    fnd::DispatchQueue::global().async([completion] { waitForEngineDevice(completion); });
}

// Remove (a failure is ignored: there may be nothing installed), copy beside the destination,
// rename into place, and restart the audio server so that it loads the new plug-in.
bool VXDriverManager::install() {
    if (!authorizer_->authorize()) return false;
    const fs::path destination = installedDriverPath();
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    if (auto error = fnd::createDirectories(destination.parent_path())) {
        fnd::systemLog("driver installation: " + error->description);
        return false;
    }
    std::string pattern = (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        fnd::systemLog("driver installation: cannot make a folder beside " + destination.string());
        return false;
    }
    const fs::path temporary = pattern;
    std::optional<std::string> error = copyBundle(bundledDriverPath(), temporary);
    std::error_code renamed;
    if (!error) fs::rename(temporary, destination, renamed);
    if (!error && renamed) error = destination.string() + ": " + renamed.message();
    if (error) {
        fs::remove_all(temporary, ignored);
        fnd::systemLog("driver installation: " + *error);
        return false;
    }
    ca::AudioServer::current()->restart();
    return true;
}

// MARK: the device wait

void waitForEngineDevice(DriverReadyCompletion completion) { lookForEngineDevice(std::move(completion), 1); }

void finishDriverCheck(const DriverReadyCompletion& completion) {
    completion(engineDevice().id != ca::kAudioObjectUnknown);
}

// MARK: KextManager and the engine processes

KextManager& KextManager::shared() {
    static auto* manager = new KextManager;
    return *manager;
}

std::string KextManager::readDriverVersion() const {
    return bundleVersion(installedDriverPath()).value_or("Couldn't get version");
}

void killRunningEngines() {
    for (pid_t pid : spawnedEngines()) {
        endSpawnedEngine(pid);
        forgetSpawnedEngine(pid);
    }
}

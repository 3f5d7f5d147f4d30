/*
 * Finds the driver bundles in a folder, loads each into a host and publishes the devices they list
 * on the server in one batch. start() gathers what load() builds for each bundle, a record of the
 * host and its devices; a bundle that fails is noted among the errors and the others go on.
 * Changes a plug-in reports travel from its host through two listeners to every device in that
 * record. stop() undoes this by cutting the listeners, removing the clients and parking the host.
 * One mutex covers starting, stopping and reading the errors.
 */
#include "platform/coreaudio/PlugInDeviceProvider.h"

#include <algorithm>

#include "platform/audioserverplugin/PlugInHost.h"
#include "platform/coreaudio/AudioServer.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/PlugInDevice.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace fs = std::filesystem;

namespace ca {

struct PlugInDeviceProvider::PlugIn {
    std::shared_ptr<asp::PlugInHost> host;
    std::vector<std::shared_ptr<PlugInDevice>> devices;  // fixed once loaded
};

namespace {

// Hosts of stopped plug-ins: the plug-in may still call the host table it was given (from its
// own queues), so the host lives on, unreachable from the server.
void retire(std::shared_ptr<asp::PlugInHost> host) {
    // Both objects are allocated and never freed, so no destructor runs at process exit while a
    // plug-in's thread may still be calling a retired host. The list only grows, by one host for
    // each stopped plug-in or failed initialisation.
    static auto* mutex = new std::mutex;
    static auto* retired = new std::vector<std::shared_ptr<asp::PlugInHost>>;
    std::lock_guard lock(*mutex);
    retired->push_back(std::move(host));
}

// The plug-in bundles of the folder, in name order.
std::vector<fs::path> bundlesIn(const fs::path& folder) {
    std::vector<fs::path> bundles;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->path().extension() == ".driver" && it->is_directory(typeError)) bundles.push_back(it->path());
    }
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

// Asks for the size first, then the data. The size is rounded down to whole ids, so 10 bytes make
// room for 2 ids of 4 bytes, and the last resize keeps what the second call answered: 8 of 12
// bytes leaves 2 ids of 3. A failure of either call reads as no devices, not as an error.
std::vector<AudioObjectID> plugInDevices(const asp::PlugInHost& host) {
    const ::AudioObjectPropertyAddress address{::kAudioPlugInPropertyDeviceList, ::kAudioObjectPropertyScopeGlobal,
                                               ::kAudioObjectPropertyElementMain};
    UInt32 size = 0;
    if (host.getPropertyDataSize(::kAudioObjectPlugInObject, address, size) != kAudioHardwareNoError) return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    size = static_cast<UInt32>(ids.size() * sizeof(AudioObjectID));
    if (host.getPropertyData(::kAudioObjectPlugInObject, address, ids.data(), size) != kAudioHardwareNoError) return {};
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

}  // namespace

fs::path audioServerPlugInFolder() { return fnd::userLibraryFolder() / "Audio" / "Plug-Ins" / "HAL"; }

namespace {
constexpr const char* kDeviceRatesSection = "Device Rates";
}  // namespace

void recordDeviceRate(const std::string& uid, Float64 rate) {
    asp::FileStorage(audioServerSettingsPath(), kDeviceRatesSection).write(uid, fnd::Value(rate));
}

std::optional<Float64> recordedDeviceRate(const std::string& uid) {
    // Empty both when the device has no entry and when its entry does not convert to a number.
    const auto value = asp::FileStorage(audioServerSettingsPath(), kDeviceRatesSection).read(uid);
    return value ? value->asDouble() : std::nullopt;
}

PlugInDeviceProvider::PlugInDeviceProvider(fs::path folder) : folder_(std::move(folder)) {}

PlugInDeviceProvider::~PlugInDeviceProvider() { stop(); }

void PlugInDeviceProvider::start(AudioServer& server) {
    std::lock_guard lock(m_);
    errors_.clear();
    const auto bundles = bundlesIn(folder_.empty() ? audioServerPlugInFolder() : folder_);
    if (bundles.empty()) return;
    // The settings file is the server's to keep: its folder is made before a plug-in stores.
    fnd::createDirectories(audioServerSettingsPath().parent_path());
    std::vector<std::shared_ptr<AudioDeviceObject>> devices;
    for (const auto& bundle : bundles) {
        std::string error;
        auto plugIn = load(bundle, error);
        if (!plugIn) {
            errors_.push_back(bundle.filename().string() + ": " + error);
            fnd::systemLog("audio server: plug-in not loaded: " + errors_.back());
            continue;
        }
        devices.insert(devices.end(), plugIn->devices.begin(), plugIn->devices.end());
        plugIns_.push_back(std::move(plugIn));
    }
    // The devices of all loaded bundles go out together, in the name order of their bundles.
    if (!devices.empty()) server.addDevices(devices);
}

std::shared_ptr<PlugInDeviceProvider::PlugIn> PlugInDeviceProvider::load(const fs::path& bundle,
                                                                         std::string& error) const {
    const auto identifier = fnd::Bundle(bundle).infoString("CFBundleIdentifier");
    if (!identifier || identifier->empty()) {
        error = "no CFBundleIdentifier in Contents/Info.plist";
        return nullptr;
    }
    asp::PlugInHost::Options options;
    options.storage = std::make_shared<asp::FileStorage>(audioServerSettingsPath(), "Plug-In." + *identifier);
    options.bufferFrames = kBufferFrames;
    std::shared_ptr<asp::PlugInHost> host = asp::PlugInHost::loadBundle(bundle, std::move(options), &error);
    if (!host) return nullptr;
    // The plug-in's code has run with this host by now, so a host that fails here is parked like a
    // stopped one instead of being destroyed on return.
    if (const OSStatus status = host->initialize()) {
        error = "Initialize answered " + fourCCText(static_cast<UInt32>(status));
        retire(std::move(host));
        return nullptr;
    }
    auto plugIn = std::make_shared<PlugIn>();
    plugIn->host = host;
    // The device list is completed before either listener is set, because the listeners walk it
    // without a lock.
    for (AudioObjectID id : plugInDevices(*host))
        plugIn->devices.push_back(std::make_shared<PlugInDevice>(host, id, kBufferFrames));
    // The listeners hold the plug-in's record until stop() takes them away.
    host->setPropertiesChangedListener([plugIn](const asp::PropertyChange& change) {
        for (const auto& device : plugIn->devices) device->plugInPropertiesChanged(change);
        plugIn->host->clearPropertyChanges();  // the server keeps no history of them
    });
    host->setConfigurationChangeListener([plugIn](const asp::PlugInHost::ConfigurationChange& change) {
        if (change.result != kAudioHardwareNoError) return;
        for (const auto& device : plugIn->devices) device->configurationChanged(change.device);
    });
    return plugIn;
}

void PlugInDeviceProvider::stop() {
    std::lock_guard lock(m_);
    for (auto& plugIn : plugIns_) {
        // Record, host and listeners refer to each other in a ring; clearing both listeners breaks
        // it, so that the record can be freed once plugIns_ lets go of it. Doing so before the
        // clients are removed keeps changes brought about by their leaving from being passed on.
        plugIn->host->setPropertiesChangedListener(nullptr);
        plugIn->host->setConfigurationChangeListener(nullptr);
        for (const auto& device : plugIn->devices) device->removeClients();
        retire(plugIn->host);
    }
    plugIns_.clear();
}

std::vector<std::string> PlugInDeviceProvider::loadErrors() const {
    std::lock_guard lock(m_);
    return errors_;
}

}  // namespace ca

/*
 * Turns a property list into the description of the simulated machine, and works out where its
 * files lie. Loading reads the file, checks its root dictionary and walks the device list with one
 * reader, which writes the first problem into an error string shared with the caller. Parsing is
 * all or nothing: one bad entry rejects the whole configuration, so half-read devices never leave
 * the parser. An absent file is no error and gives the built-in default machine, while an unusable
 * one is logged and replaced by that default when loading.
 */
#include "platform/coreaudio/HardwareConfiguration.h"

#include <set>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace ca {

namespace {

// Reads one device or direction, remembering the first problem.
class Reader {
public:
    // Keeps a reference, so the string must outlive the reader. It must also start empty, since an
    // empty string is what stands for success.
    explicit Reader(std::string& error) : error_(error) {}

    bool failed() const { return !error_.empty(); }

    // Later problems are dropped, so callers may carry on after a failure and still report the
    // original cause. An empty key leaves the quoted key out, for problems with the entry as a
    // whole.
    void fail(const std::string& where, const std::string& key, const std::string& problem) {
        if (!error_.empty()) return;
        error_ = key.empty() ? where + ": " + problem : where + ": \"" + key + "\" " + problem;
    }

    // An absent key and a wrong type both give nullopt, but only the wrong type records a failure.
    // Optional keys can therefore be left out, and a required key needs its own check by the
    // caller.
    std::optional<std::string> string(const fnd::Dictionary& d, const std::string& where, const std::string& key) {
        auto it = d.find(key);
        if (it == d.end()) return std::nullopt;
        if (const auto* s = it->second.string()) return *s;
        fail(where, key, "must be a string");
        return std::nullopt;
    }

    // Takes the bare value, so that array elements and dictionary entries share one range check
    // and one message.
    std::optional<UInt32> uint32(const fnd::Value& v, const std::string& where, const std::string& key) {
        if (auto n = v.exactUInt32()) return n;
        fail(where, key, "must be a whole number from 0 to 4294967295");
        return std::nullopt;
    }

    std::optional<UInt32> uint32(const fnd::Dictionary& d, const std::string& where, const std::string& key) {
        auto it = d.find(key);
        if (it == d.end()) return std::nullopt;
        return uint32(it->second, where, key);
    }

    std::optional<Float64> rate(const fnd::Value& v, const std::string& where, const std::string& key) {
        auto r = v.asDouble();
        // Both bounds are exclusive: 0 and 10000000 are refused. NaN fails the comparisons and is
        // refused too.
        if (r && *r > 0 && *r < 1e7) return r;
        fail(where, key, "must be a sample rate in Hz");
        return std::nullopt;
    }

    std::optional<bool> boolean(const fnd::Dictionary& d, const std::string& where, const std::string& key) {
        auto it = d.find(key);
        if (it == d.end()) return std::nullopt;
        if (const auto* b = it->second.boolean()) return *b;
        fail(where, key, "must be a boolean");
        return std::nullopt;
    }

    // Property-list dictionaries have text keys, so element numbers arrive as strings such as "0"
    // for the main element or "2" for the second channel.
    std::optional<AudioObjectPropertyElement> element(const std::string& text, const std::string& where,
                                                      const std::string& key) {
        try {
            std::size_t used = 0;
            const unsigned long n = std::stoul(text, &used);
            // stoul alone is too lenient: it skips leading spaces, takes a sign and stops at the
            // first other character. Comparing the used length refuses "1x", and the first-digit
            // test refuses " 1" and "-1". The largest 32-bit value is refused as well. Empty text
            // never gets here, because stoul throws for it, as it does for numbers too large for
            // its type.
            if (used == text.size() && n < 0xFFFFFFFFul && text[0] >= '0' && text[0] <= '9') {
                return static_cast<AudioObjectPropertyElement>(n);
            }
        } catch (const std::exception&) {
        }
        fail(where, key, "has a key \"" + text + "\" that is no element number");
        return std::nullopt;
    }

    // Keys that are absent keep the defaults of DirectionDescription. After a problem the rest is
    // still read, but the result is then worthless: fromPropertyList discards it once the reader
    // has failed.
    DirectionDescription direction(const fnd::Value& v, const std::string& where) {
        DirectionDescription dir;
        const auto* d = v.dictionary();
        if (d == nullptr) {
            fail(where, "", "must be a dictionary");
            return dir;
        }
        if (auto it = d->find("Channels"); it != d->end()) {
            // An array gives one stream per number and a plain number gives a single stream: [2,
            // 2] becomes two stereo streams, 2 becomes one. Without the key the direction has no
            // streams.
            if (it->second.array() != nullptr) {
                for (const auto& n : *it->second.array()) {
                    if (auto c = uint32(n, where, "Channels")) dir.streams.push_back(*c);
                }
            } else if (auto c = uint32(it->second, where, "Channels")) {
                dir.streams.push_back(*c);
            }
        }
        if (auto n = uint32(*d, where, "Safety Offset")) dir.safetyOffset = *n;
        if (auto n = uint32(*d, where, "Latency")) dir.latency = *n;
        if (auto n = uint32(*d, where, "Data Source")) dir.dataSource = *n;
        if (auto it = d->find("Volumes"); it != d->end()) {
            const auto* volumes = it->second.dictionary();
            if (volumes == nullptr) fail(where, "Volumes", "must be a dictionary");
            // With a wrong type the loop runs over an empty dictionary, so the null pointer is not
            // followed after the failure is recorded.
            for (const auto& [key, value] : volumes ? *volumes : fnd::Dictionary{}) {
                auto e = element(key, where, "Volumes");
                auto level = value.asDouble();
                if (!level || *level < 0 || *level > 1) fail(where, "Volumes", "must hold numbers from 0 to 1");
                // An out-of-range level may still be stored here, which does no harm because the
                // recorded failure rejects the configuration.
                if (e && level) dir.volumes[*e] = static_cast<Float32>(*level);
            }
        }
        if (auto it = d->find("Mutes"); it != d->end()) {
            const auto* mutes = it->second.dictionary();
            if (mutes == nullptr) fail(where, "Mutes", "must be a dictionary");
            for (const auto& [key, value] : mutes ? *mutes : fnd::Dictionary{}) {
                auto e = element(key, where, "Mutes");
                if (value.boolean() == nullptr) fail(where, "Mutes", "must hold booleans");
                if (e && value.boolean()) dir.mutes[*e] = *value.boolean();
            }
        }
        if (auto it = d->find("Preferred Stereo Pair"); it != d->end()) {
            const auto* pair = it->second.array();
            if (pair == nullptr || pair->size() != 2) {
                fail(where, "Preferred Stereo Pair", "must be an array of two channel numbers");
            } else {
                // Both numbers are read before either is stored, so the pair is set whole or not
                // at all.
                auto left = uint32((*pair)[0], where, "Preferred Stereo Pair");
                auto right = uint32((*pair)[1], where, "Preferred Stereo Pair");
                if (left && right) dir.preferredStereoPair = std::array<UInt32, 2>{*left, *right};
            }
        }
        return dir;
    }

    DeviceDescription device(const fnd::Value& v, const std::string& where) {
        DeviceDescription device;
        const auto* d = v.dictionary();
        if (d == nullptr) {
            fail(where, "", "must be a dictionary");
            return device;
        }
        auto uid = string(*d, where, "UID");
        // string() stays silent about an absent key, so a missing UID is reported here. For a
        // wrong type its own message came first and stands.
        if (!uid || uid->empty()) fail(where, "UID", "must be a non-empty string");
        device.uid = uid.value_or("");
        // Adds the UID to later messages, as in: device 3 (USBHeadset:0001) Input: "Latency" must
        // be a whole number from 0 to 4294967295.
        const std::string named = where + " (" + device.uid + ")";
        device.manufacturer = string(*d, named, "Manufacturer").value_or("");
        // A device without a name shows its UID instead.
        device.name = string(*d, named, "Name").value_or(device.uid);
        if (auto it = d->find("Input"); it != d->end()) device.input = direction(it->second, named + " Input");
        if (auto it = d->find("Output"); it != d->end()) device.output = direction(it->second, named + " Output");
        if (auto n = uint32(*d, named, "Buffer Size")) device.bufferFrameSize = *n;
        if (auto it = d->find("Sample Rate"); it != d->end()) {
            if (auto r = rate(it->second, named, "Sample Rate")) device.nominalSampleRate = *r;
        }
        // Leaving the key out keeps the list empty, which lets the device accept any rate.
        if (auto it = d->find("Sample Rates"); it != d->end()) {
            if (it->second.array() == nullptr) fail(named, "Sample Rates", "must be an array of sample rates");
            for (const auto& r : it->second.array() ? *it->second.array() : fnd::Array{}) {
                if (auto value = rate(r, named, "Sample Rates")) device.availableSampleRates.push_back(*value);
            }
        }
        if (auto b = boolean(*d, named, "Sample Rate Settable")) device.sampleRateSettable = *b;
        return device;
    }

private:
    std::string& error_;
};

void logProblem(const std::filesystem::path& file, const std::string& problem) {
    const std::string line = "Simulated audio hardware: " + file.string() + ": " + problem;
    // The system log echoes the line to standard error.
    fnd::systemLog(line);
}

}  // namespace

// The machine used when there is no usable file. It covers differing shapes of device: output
// only, input only, and both directions at once.
HardwareConfiguration HardwareConfiguration::defaultConfiguration() {
    const std::vector<Float64> rates{44100, 48000, 88200, 96000};

    DeviceDescription speakers;
    speakers.uid = "BuiltInSpeakerDevice";
    speakers.manufacturer = "Apple Inc.";
    speakers.name = "Built-in Output";
    speakers.output.streams = {2};
    speakers.output.safetyOffset = 16;
    speakers.output.latency = 24;
    speakers.output.dataSource = fourCC("ispk");
    speakers.output.volumes = {{0, 0.75f}};
    speakers.output.mutes = {{0, false}};
    speakers.output.preferredStereoPair = std::array<UInt32, 2>{1, 2};
    speakers.availableSampleRates = rates;

    DeviceDescription microphone;
    microphone.uid = "BuiltInMicrophoneDevice";
    microphone.manufacturer = "Apple Inc.";
    microphone.name = "Built-in Microphone";
    microphone.input.streams = {2};
    microphone.input.safetyOffset = 20;
    microphone.input.latency = 30;
    microphone.input.volumes = {{0, 0.5f}};
    microphone.availableSampleRates = rates;

    DeviceDescription headset;
    headset.uid = "USBHeadset:0001";
    headset.manufacturer = "Generic";
    headset.name = "USB Headset";
    headset.input.streams = {1};
    headset.input.safetyOffset = 32;
    headset.input.latency = 64;
    headset.output.streams = {2};
    headset.output.safetyOffset = 32;
    headset.output.latency = 64;
    // Volume and mute sit on channels 1 and 2 with no main element, unlike the speakers, whose
    // single control is element 0.
    headset.output.volumes = {{1, 0.6f}, {2, 0.6f}};
    headset.output.mutes = {{1, false}, {2, false}};
    headset.output.preferredStereoPair = std::array<UInt32, 2>{1, 2};
    headset.availableSampleRates = {44100, 48000};

    HardwareConfiguration c;
    // Order matters: devices are published in this sequence, and the first one with output
    // channels stands in when a remembered output is absent.
    c.devices = {speakers, microphone, headset};
    c.defaultOutputUID = speakers.uid;
    c.alertOutputUID = speakers.uid;
    return c;
}

std::optional<HardwareConfiguration> HardwareConfiguration::fromPropertyList(const fnd::Value& plist,
                                                                             std::string& error) {
    // Text left from an earlier call would make the new reader count as failed from the start.
    error.clear();
    const auto* root = plist.dictionary();
    if (root == nullptr) {
        error = "the file must hold a dictionary";
        return std::nullopt;
    }
    auto devices = root->find("Devices");
    if (devices == root->end() || devices->second.array() == nullptr) {
        error = "\"Devices\" must be an array of device dictionaries";
        return std::nullopt;
    }
    Reader reader(error);
    HardwareConfiguration c;
    std::set<std::string> uids;
    const auto& list = *devices->second.array();
    c.devices.reserve(list.size());
    // Stops at the first bad device. Positions in messages count from 1, so list[0] is "device 1".
    for (std::size_t i = 0; i < list.size() && !reader.failed(); ++i) {
        const std::string where = "device " + std::to_string(i + 1);
        auto device = reader.device(list[i], where);
        // Uniqueness is checked here because the server refuses a second device with a published
        // UID. insert() returns false in its second member for a repeat.
        if (!reader.failed() && !uids.insert(device.uid).second) reader.fail(where, "UID", "repeats another device's UID");
        c.devices.push_back(std::move(device));
    }
    // An absent key gives an empty UID, which makes that output follow the first output device.
    // The UID is not compared with the device list, so it may name a device that appears later,
    // such as a plug-in's.
    c.defaultOutputUID = reader.string(*root, "configuration", "Default Output").value_or("");
    c.alertOutputUID = reader.string(*root, "configuration", "Alert Output").value_or("");
    if (reader.failed()) return std::nullopt;
    return c;
}

std::optional<HardwareConfiguration> HardwareConfiguration::read(const std::filesystem::path& file,
                                                                 std::string& error) {
    std::error_code ec;
    // The overload with an error code does not throw; a path whose status cannot be found out
    // counts as absent and also gives the default. The error string is left untouched here.
    if (!std::filesystem::exists(file, ec)) return defaultConfiguration();
    auto plist = fnd::readPropertyListFile(file);
    if (!plist) {
        error = "the file cannot be read as a property list";
        return std::nullopt;
    }
    return fromPropertyList(*plist, error);
}

// Always yields a configuration, so a server can be built whatever state the file is in.
HardwareConfiguration HardwareConfiguration::load(const std::filesystem::path& file) {
    std::string error;
    auto c = read(file, error);
    if (!c) {
        logProblem(file, error + "; using the default configuration");
        return defaultConfiguration();
    }
    // Moves out of the optional; returning *c by itself would copy the device list.
    return std::move(*c);
}

// For a caller that already has devices running: the problem is logged and nothing is replaced,
// whereas load falls back to the default.
void HardwareConfiguration::logUnusable(const std::filesystem::path& file, const std::string& problem) {
    logProblem(file, problem + "; the devices stay as they are");
}

namespace {

// The application's data folder, where a person puts the simulated machine's files.
// The application's: a service it holds (the engine) uses the same simulated server's files.
std::filesystem::path simulationFolder() {
    // The folder is named after the application bundle, with a fixed name when the bundle's
    // information has none.
    const fnd::Bundle application(fnd::Bundle::applicationBundlePath());
    return fnd::applicationDataFolder(application.infoString("CFBundleName").value_or("Voxtrel"));
}

}  // namespace

std::filesystem::path hardwareConfigurationPath() { return simulationFolder() / "Simulated Audio Hardware.plist"; }

std::filesystem::path audioServerSettingsPath() { return simulationFolder() / "Simulated Audio Server Settings.plist"; }

}  // namespace ca

// The built application at the sizes its users reach, started offscreen and ended by SIGTERM as
// soon as its status item is set up (so the time counts the whole start-up and the quit): with
// 5,000 presets of 5 stages, with one preset of 5,000 stages, with 10,000 simulated devices, and
// with 5,000 presets that all need storing at the quit (their files lack the options a start
// fills in, as after an upgrade). References, in this process: reading the same presets folder
// alone, building the same device lists (outputs and inputs) from the same simulated hardware
// file alone, and reading the same presets and writing each back with a plain unsynced write.
// Each case prints its own ratio and the application's peak memory over the run (VmHWM); the
// last line is "ratio: X", the worst of them.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "BenchPresets.h"
#include "BenchRatio.h"
#include "devices/AudioDeviceList.h"
#include "devices/PresetRecovery.h"
#include "model/Defaults.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SettingsLoading.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/coreaudio/HardwareConfiguration.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/XDesktop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStatusItemLine = "setupStatusBarItem: the desktop has no system tray";
constexpr auto kLaunchBound = 300s;

struct Machine {
    fs::path home, runtime;
    fs::path dataFolder() const { return home / "data" / "Voxtrel"; }
    std::vector<std::string> environment() const {
        return {"HOME=" + home.string(),
                "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_RUNTIME_DIR=" + runtime.string(),
                "QT_QPA_PLATFORM=offscreen",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string()};
    }
    // This process reads the same data folder as the application does.
    void enter() const {
        for (const auto& entry : environment()) {
            const auto at = entry.find('=');
            setenv(entry.substr(0, at).c_str(), entry.substr(at + 1).c_str(), 1);
        }
        resetDataFolderValuesForTesting();
    }
};

Machine makeMachine(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / ("vx-scale-" + name + "-XXXXXX")).string();
    const fs::path root = mkdtemp(pattern.data());
    Machine machine{root / "home", root / "runtime"};
    fs::create_directories(machine.home);
    fs::create_directories(machine.runtime);
    fs::permissions(machine.runtime, fs::perms::owner_all, fs::perm_options::replace);
    return machine;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A process's peak resident memory so far, in MB; 0 when it cannot be read.
double peakMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// One run of the application from its start to its end; false when it did not get there.
// `peakMB` grows to the application's peak memory over the run.
bool launchAndQuit(const Machine& machine, std::string& why, double& peakMB) {
    const fs::path log = machine.home / "launch.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto app = vxtest::ChildProcess::start({VX_APP_EXECUTABLE}, machine.environment(), fd, fd);
    ::close(fd);
    if (!app) return why = "the application did not start", false;
    if (!vxtest::pollUntil([&] { return readText(log).find(kStatusItemLine) != std::string::npos; }, kLaunchBound, 5ms)) {
        return why = "no status item within the bound:\n" + readText(log), false;
    }
    const auto engines = vxtest::childrenOf(app->pid());
    ::kill(app->pid(), SIGTERM);
    // The status item comes before the presets are read: the peak is read until the process
    // has ended (an ended one has no VmHWM), so it covers the whole start and the quit.
    vxtest::pollUntil(
        [&] {
            const double now = peakMegabytes(app->pid());
            peakMB = std::max(peakMB, now);
            return now == 0;
        },
        kLaunchBound, 5ms);
    const auto status = app->wait(kLaunchBound);
    for (const pid_t engine : engines) ::kill(engine, SIGKILL);
    if (status != 0) return why = "the application did not end with status 0:\n" + readText(log), false;
    return true;
}

void writePresets(const Machine& machine, int presets, int stages) {
    machine.enter();
    for (int p = 0; p < presets; ++p) storePresetToDisk(makeBenchPreset(p, stages), presetsFolderPath());
}

// The presets folder of the data folder entered last.
fs::path presetsFolder() { return createDataDirectory(presetsFolderPath()).value_or(fs::path()); }

// Where the quitting case keeps its presets as they were before a start filled them in.
fs::path untouchedPresets(const Machine& machine) { return machine.home.parent_path() / "untouched-presets"; }

// Takes the options out of every preset file, so each one differs from what the application
// stores for it, and keeps the result aside to put back before every run.
void makePresetsNeedStoring(const Machine& machine) {
    machine.enter();
    const fs::path folder = presetsFolder();
    const fs::path untouched = untouchedPresets(machine);
    fs::create_directories(untouched);
    for (const auto& entry : fs::directory_iterator(folder)) {
        auto value = fnd::readPropertyListFile(entry.path());
        if (!value || !value->dictionary()) continue;
        fnd::Dictionary root = *value->dictionary();
        root.erase("Options");
        const auto xml = fnd::writeXMLPropertyList(fnd::Value(std::move(root)));
        if (!xml || fnd::writeFileAtomically(untouched / entry.path().filename(), *xml)) {
            std::fprintf(stderr, "could not write %s\n", entry.path().c_str());
        }
    }
}

void putUntouchedPresetsBack(const Machine& machine) {
    machine.enter();
    fs::copy(untouchedPresets(machine), presetsFolder(), fs::copy_options::overwrite_existing);
}

bool optionsStored(const Machine& machine) {
    machine.enter();
    const auto value = fnd::readPropertyListFile(presetsFolder() / "Preset 4999.plist");
    return value && value->dictionary() && value->dictionary()->count("Options") != 0;
}

fnd::Value simulatedHardware(int devices) {
    fnd::Array rates;
    rates.emplace_back(44100.0);
    rates.emplace_back(48000.0);
    fnd::Array list;
    for (int d = 0; d < devices; ++d) {
        fnd::Dictionary device;
        device["UID"] = fnd::Value("Device" + std::to_string(d));
        device["Name"] = fnd::Value("Device " + std::to_string(d));
        device["Manufacturer"] = fnd::Value("Maker " + std::to_string(d % 40));
        device["Sample Rates"] = fnd::Value(rates);
        fnd::Dictionary output, input;
        output["Channels"] = fnd::Value(2);
        input["Channels"] = fnd::Value(1 + d % 2);
        if (d % 3 != 1) device["Output"] = fnd::Value(std::move(output));
        if (d % 3 != 0) device["Input"] = fnd::Value(std::move(input));
        list.emplace_back(std::move(device));
    }
    fnd::Dictionary root;
    root["Devices"] = fnd::Value(std::move(list));
    root["Default Output"] = fnd::Value("Device0");
    root["Alert Output"] = fnd::Value("Device0");
    return root;
}

void writeHardware(const Machine& machine, int devices) {
    machine.enter();
    const auto xml = fnd::writeXMLPropertyList(simulatedHardware(devices));
    const fs::path file = ca::hardwareConfigurationPath();
    fnd::createDirectories(file.parent_path());
    if (!xml || fnd::writeFileAtomically(file, *xml)) std::fprintf(stderr, "could not write %s\n", file.c_str());
}


Machine gPresets, gStages, gDevices, gQuitting;

void application(benchmark::State& state, const Machine& machine) {
    std::string why;
    double peakMB = 0;
    for (auto _ : state) {
        if (!launchAndQuit(machine, why, peakMB)) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.counters["peak_MB"] = peakMB;
}

// Every run starts from presets that all need storing, and must have stored them.
void applicationStoringAtQuit(benchmark::State& state, const Machine& machine) {
    std::string why;
    double peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        putUntouchedPresetsBack(machine);
        state.ResumeTiming();
        if (!launchAndQuit(machine, why, peakMB)) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.PauseTiming();
        const bool stored = optionsStored(machine);
        state.ResumeTiming();
        if (!stored) {
            state.SkipWithError("the quit did not store the presets");
            break;
        }
    }
    state.counters["peak_MB"] = peakMB;
}

// `expected`: how many presets the folder holds (a first start may have added its default one).
void readPresets(benchmark::State& state, const Machine& machine, std::size_t expected) {
    machine.enter();
    for (auto _ : state) {
        resetLaunchState();
        auto presets = loadPresetsWithRecovery();
        if (presets.size() < expected) {
            const std::string why = std::to_string(presets.size()) + " presets read, not " + std::to_string(expected);
            state.SkipWithError(why.c_str());
            break;
        }
        benchmark::DoNotOptimize(presets);
    }
}

void readAndWritePresets(benchmark::State& state, const Machine& machine) {
    machine.enter();
    for (auto _ : state) {
        state.PauseTiming();
        putUntouchedPresetsBack(machine);
        state.ResumeTiming();
        resetLaunchState();
        for (const auto& entry : fs::directory_iterator(presetsFolder())) {
            const auto value = fnd::readPropertyListFile(entry.path());
            const auto xml = value ? fnd::writeXMLPropertyList(*value) : std::nullopt;
            if (!xml) continue;
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc).write(xml->data(), static_cast<std::streamsize>(xml->size()));
        }
    }
}

void buildDeviceLists(benchmark::State& state, const Machine& machine) {
    machine.enter();
    for (auto _ : state) {
        // As at a start: the simulated hardware read from its file, then both lists.
        ca::ScopedSimulatedAudioServer server(ca::HardwareConfiguration::load(ca::hardwareConfigurationPath()));
        AudioDeviceList outputs(false);
        outputs.refreshDevices(true);
        AudioDeviceList inputs(true);
        inputs.refreshDevices(false);
        benchmark::DoNotOptimize(outputs.devices.data());
        benchmark::DoNotOptimize(inputs.devices.data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    // `--write-presets-home DIR`: only writes the first case's presets (5,000 of 5 stages) under
    // DIR/home, for measuring the application with them by hand (bench/scale/idle_memory.py);
    // `--write-stages-home DIR` the second case's one preset of 5,000 stages
    // (bench/scale/stages_memory.py); `--write-devices-home DIR` the third case's simulated
    // hardware of 10,000 devices (for profiling that start by hand).
    const std::string_view option = argc == 3 ? std::string_view(argv[1]) : std::string_view();
    if (option == "--write-presets-home" || option == "--write-stages-home" || option == "--write-devices-home") {
        const Machine machine{fs::path(argv[2]) / "home", fs::path(argv[2]) / "runtime"};
        fs::create_directories(machine.home);
        fs::create_directories(machine.runtime);
        fs::permissions(machine.runtime, fs::perms::owner_all, fs::perm_options::replace);
        if (option == "--write-presets-home") {
            writePresets(machine, 5000, 5);
        } else if (option == "--write-stages-home") {
            writePresets(machine, 1, 5000);
        } else {
            writeHardware(machine, 10000);
        }
        return 0;
    }
    gPresets = makeMachine("presets");
    gStages = makeMachine("stages");
    gDevices = makeMachine("devices");
    gQuitting = makeMachine("quitting");
    writePresets(gPresets, 5000, 5);
    writePresets(gStages, 1, 5000);
    writeHardware(gDevices, 10000);
    writePresets(gQuitting, 5000, 5);
    // The first start of each sets its data folder up (settings, themes); only later ones count.
    for (const Machine* machine : {&gPresets, &gStages, &gDevices, &gQuitting}) {
        std::string why;
        double peakMB = 0;
        if (!launchAndQuit(*machine, why, peakMB)) std::fprintf(stderr, "first start: %s\n", why.c_str());
    }
    makePresetsNeedStoring(gQuitting);

    const struct {
        const char *ours, *reference;
    } pairs[] = {{"app/presets_5000x5", "reference/read_presets_5000x5"},
                 {"app/stages_1x5000", "reference/read_presets_1x5000"},
                 {"app/devices_10000", "reference/device_lists_10000"},
                 {"app/quit_storing_5000x5", "reference/read_write_presets_5000x5"}};
    benchmark::RegisterBenchmark(pairs[0].ours, application, gPresets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(pairs[1].ours, application, gStages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(pairs[2].ours, application, gDevices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(pairs[3].ours, applicationStoringAtQuit, gQuitting)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(pairs[0].reference, readPresets, gPresets, std::size_t{5000})->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(pairs[1].reference, readPresets, gStages, std::size_t{1})->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(pairs[2].reference, buildDeviceLists, gDevices)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(pairs[3].reference, readAndWritePresets, gQuitting)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

    initializeFiveRuns(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    double worst = 0;
    for (const auto& pair : pairs) worst = std::max(worst, reporter.printPair(pair.ours, pair.reference));
    for (const Machine* machine : {&gPresets, &gStages, &gDevices, &gQuitting}) fs::remove_all(machine->home.parent_path());
    printRatioLine(worst);
    return 0;
}

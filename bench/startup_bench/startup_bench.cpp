// Start-up's three phases (the delegate's init, applicationDidFinishLaunching and the set-up it
// runs) in an offscreen application, with a presets folder of 200 presets of 10 stages and the
// built plug-in installed in the simulated audio server, against loadPresetsWithRecovery of the
// same folder alone. The last line printed is "ratio: X", start-up's time over the reading's.
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "BenchPresets.h"
#include "BenchRatio.h"
#include "app/ApplicationNeighbours.h"
#include "devices/AudioDeviceList.h"
#include "devices/DevicesNeighbours.h"
#include "devices/OutputChoice.h"
#include "devices/PresetRecovery.h"
#include "devices/VXDriverManager.h"
#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SettingsLoading.h"
#include "model/SettingsVariables.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/StatusBarItem.h"
#include "platform/coreaudio/PlugInDeviceProvider.h"
#include "platform/coreaudio/ScopedSimulatedAudioServer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "shell/StatusItemManager.h"
#include "delegate/AppDelegate.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPresets = 200;
constexpr int kStages = 10;

fs::path makeFolder(const char* pattern) {
    std::string path = (fs::temp_directory_path() / pattern).string();
    return mkdtemp(path.data());
}

// A home of its own, the built bundle, its plug-in installed, the preferences of this version
// in place and the presets written the way the application writes them.
void prepareMachine(const fs::path& home, const fs::path& runtime) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    resetDataFolderValuesForTesting();
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    fs::create_directories(ca::audioServerPlugInFolder());
    fs::copy(VX_DRIVER_BUNDLE, ca::audioServerPlugInFolder() / "Voxtrel Driver.driver", fs::copy_options::recursive);
    fs::create_directories(libraryURL() / "Preferences");
    fnd::writeFileAtomically(libraryURL() / "Preferences" / "com.quillmere.voxtrelV2.plist", std::string("<plist/>"));
    for (int p = 0; p < kPresets; ++p) {
        storePresetToDisk(makeBenchPreset(p, kStages), presetsFolderPath());
    }
}


fnd::ScopedTestMainQueue* mainQueue = nullptr;

void startUp(benchmark::State& state) {
    for (auto _ : state) {
        resetLaunchState();
        auto delegate = std::make_shared<AppDelegate>();
        if (!delegate->init()) state.SkipWithError("start-up stopped");
        delegate->applicationDidFinishLaunching();
        if (globalPresets().size() != kPresets) state.SkipWithError("not every preset was read");
        state.PauseTiming();
        delegate.reset();
        mainQueue->pump();  // the catalogue's scan, published
        state.ResumeTiming();
    }
}

void presetsAlone(benchmark::State& state) {
    for (auto _ : state) {
        resetLaunchState();
        auto presets = loadPresetsWithRecovery();
        if (presets.size() != kPresets) state.SkipWithError("not every preset was read");
        benchmark::DoNotOptimize(presets);
    }
}

BENCHMARK(startUp)->Name("startup/phases_200x10")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(presetsAlone)->Name("presets/load_with_recovery_200x10")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path home = makeFolder("vx-startup-bench-XXXXXX");
    const fs::path runtime = makeFolder("vx-startup-run-XXXXXX");
    prepareMachine(home, runtime);
    QApplication application(argc, argv);
    fnd::ScopedTestMainQueue queue;
    mainQueue = &queue;
    // A desktop with a tray: the icon is drawn at every start, and no window opens in its place.
    auto tray = std::make_shared<appkit::NullStatusBarItem>();
    tray->available = true;
    statusItem() = tray;
    {
        ca::ScopedSimulatedAudioServer server(ca::HardwareConfiguration::defaultConfiguration(),
                                              ca::ScopedSimulatedAudioServer::PlugIns::FromPlugInFolder);
        installApplicationServices();
        devicesNeighbours().driverReady = [] {};  // the engine is not started here
        runBenchmarksAndPrintRatio(argc, argv, "startup/phases_200x10", "presets/load_with_recovery_200x10");
    }
    fs::remove_all(home);
    fs::remove_all(runtime);
    return 0;
}

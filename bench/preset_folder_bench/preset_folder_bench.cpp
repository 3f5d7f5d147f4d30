// Loads a presets folder of 500 presets of 10 stages each (reading, parsing and building every
// preset), against reading and parsing the same files with libplist alone.
// The last line printed is "ratio: X", our time over libplist's.
#include <plist/plist.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "BenchPresets.h"
#include "BenchRatio.h"
#include "model/Archiver.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPresets = 500;
constexpr int kStages = 10;

fs::path presetsFolder() { return fs::path(libraryPath()) / presetsFolderPath(); }

// A fresh Library folder holding the presets, written the way the application writes them.
void makeFolder() {
    char pattern[] = "/tmp/vx-preset-bench-XXXXXX";
    setenv("XDG_DATA_HOME", mkdtemp(pattern), 1);
    resetDataFolderValuesForTesting();
    for (int p = 0; p < kPresets; ++p) {
        storePresetToDisk(makeBenchPreset(p, kStages), presetsFolderPath());
    }
}

void ours(benchmark::State& state) {
    for (auto _ : state) {
        auto presets = loadPresetsFromFolder();
        if (presets.size() != kPresets) state.SkipWithError("not every preset was read");
        benchmark::DoNotOptimize(presets);
        shortcutManager().notifications.clear();
    }
}

void libplistAlone(benchmark::State& state) {
    for (auto _ : state) {
        int parsed = 0;
        for (const auto& entry : fs::directory_iterator(presetsFolder())) {
            if (!entry.is_regular_file()) continue;
            auto bytes = fnd::readFile(entry.path());
            plist_t root = nullptr;
            plist_from_memory(reinterpret_cast<const char*>(bytes->data()), static_cast<uint32_t>(bytes->size()), &root);
            if (root) ++parsed;
            plist_free(root);
        }
        if (parsed != kPresets) state.SkipWithError("not every file was parsed");
    }
}

BENCHMARK(ours)->Name("presets/load_folder_500x10")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(libplistAlone)->Name("libplist/read_parse_same_files")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    static const Archiver archiver;
    makeFolder();
    runBenchmarksAndPrintRatio(argc, argv, "presets/load_folder_500x10", "libplist/read_parse_same_files");
    fs::remove_all(fs::path(libraryPath()));
    return 0;
}

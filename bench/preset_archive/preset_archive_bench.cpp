// Archives one preset of 5,000 stages with secure coding, as the model controller does to
// compare the current preset with its last archive, against decoding that same archive.
// The last line printed is "ratio: X", archiving time over reading time.
#include "BenchPresets.h"
#include "BenchRatio.h"
#include "model/Archiver.h"
#include "model/PresetStruct.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

constexpr int kStages = 5000;

const Archiver& classNames() {
    static const Archiver archiver;
    return archiver;
}

const std::shared_ptr<PresetStruct>& benchPreset() {
    static const auto preset = (classNames(), makeBenchPreset(0, kStages));
    return preset;
}

const fnd::Data& benchArchive() {
    static const auto data = *fnd::KeyedArchiver::archivedData(fnd::Object(benchPreset()), true);
    return data;
}

void archive(benchmark::State& state) {
    const auto& preset = benchPreset();
    for (auto _ : state) {
        auto data = fnd::KeyedArchiver::archivedData(fnd::Object(preset), true);
        if (!data || data->size() != benchArchive().size()) state.SkipWithError("the archive changed");
        benchmark::DoNotOptimize(data);
    }
}

void readBack(benchmark::State& state) {
    const auto& data = benchArchive();
    for (auto _ : state) {
        auto preset = fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data);
        if (!preset || preset->plugins.size() != kStages) state.SkipWithError("the archive did not read");
        benchmark::DoNotOptimize(preset);
        shortcutManager().notifications.clear();
    }
}

BENCHMARK(archive)->Name("keyed_archive/archive_preset_5000_stages")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(readBack)->Name("keyed_unarchive/read_same_archive")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    std::printf("archive of %d stages: %zu bytes\n", kStages, benchArchive().size());
    runBenchmarksAndPrintRatio(argc, argv, "keyed_archive/archive_preset_5000_stages", "keyed_unarchive/read_same_archive");
    return 0;
}

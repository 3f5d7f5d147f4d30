// Opening the main window, offscreen: 50 presets, the current one's chain 30 stages of every
// kind in turn. Each round shows the other of two such presets: its chain rows are rebuilt (30
// made, 30 finished), the window reloads (the 50 preset rows included), is shown and drawn into
// a pixmap, then hidden. The reference makes the same tree of plain Qt widgets (the opened
// window's widgets, each a push button, a line edit or a plain widget, in their places), shows
// it, draws it and deletes it. The last line printed is "ratio: X", ours over the reference's.
#include "BenchRatio.h"
#include "PlainWidgetTree.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "shell/vxModelController.h"
#include "support/ScopedHome.h"
#include "window/ChainRebuild.h"
#include "window/MainMenuWindow.h"

namespace {

constexpr int kPresets = 50;
constexpr int kStages = 30;
// Every stage kind, in turn.
const subButtonType kKinds[] = {subButtonType::inputTrim,   subButtonType::panner,   subButtonType::audioInPlugin,
                                subButtonType::audioOut,    subButtonType::subGraphOutputPopUp,
                                subButtonType::stereoMono,  subButtonType::preset,   subButtonType::delay,
                                subButtonType::none,        subButtonType::splitter, subButtonType::subSplitter,
                                subButtonType::ms,          subButtonType::subMs,    subButtonType::recorder,
                                subButtonType::addButton};

fnd::ScopedTestMainQueue* mainQueue = nullptr;

void makePresets() {
    for (int p = 0; p < kPresets; ++p) {
        auto preset = PresetStruct::initWithID("preset " + std::to_string(p), "Preset " + std::to_string(p));
        preset->position = p;
        preset->associatedOutputName = "Desk Speakers";
        globalPresets().push_back(preset);
    }
    // The two presets the rounds switch between carry the chains.
    for (int p = 0; p < 2; ++p) {
        for (int s = 0; s < kStages; ++s) {
            auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
            stage->pluginName = "Stage " + std::to_string(s);
            stage->pluginPosition = s;
            stage->subType = kKinds[s % std::size(kKinds)];
            globalPresets()[p]->plugins.push_back(stage);
        }
    }
}

// Shows one of the two presets with chains: its rows rebuilt, the window reloaded, shown, drawn.
void openWindow(MainMenuWindow& window, int round) {
    const auto& preset = globalPresets()[round % 2];
    currentPreset() = preset;
    currentPresetID() = preset->id;
    rebuildTableFromPreset(preset, window.effectsTableView());
    modelController().refresh(true);
    window.show();
    benchmark::DoNotOptimize(window.grab());
}

void ours(benchmark::State& state) {
    MainMenuWindow& window = *mainMenuWindow();
    int round = 0;
    for (auto _ : state) {
        openWindow(window, ++round);
        window.hide();
        // The turn of the event loop that follows: the finished rows and the old cells go.
        mainQueue->pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

const PlainWidgetNode* openedTree = nullptr;

void plainWidgets(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<QWidget> window(buildPlainWidgetTree(*openedTree, nullptr));
        window->show();
        benchmark::DoNotOptimize(window->grab());
        window.reset();
        QCoreApplication::processEvents();
    }
}

BENCHMARK(ours)->Name("window/open_50_presets_30_stages")->Unit(benchmark::kMillisecond);
BENCHMARK(plainWidgets)->Name("qt/plain_widget_tree")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vxtest::ScopedHome home;
    resetDataFolderValuesForTesting();
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    QApplication application(argc, argv);
    fnd::ScopedTestMainQueue queue;
    mainQueue = &queue;
    installCustomButtonServices();
    installPresetButtonServices();
    makePresets();
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
    // The tree the reference makes: the window as one opening leaves it.
    openWindow(*mainMenuWindow(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const PlainWidgetNode tree = recordWidgetTree(*mainMenuWindow());
    mainMenuWindow()->hide();
    openedTree = &tree;
    runBenchmarksAndPrintRatio(argc, argv, "window/open_50_presets_30_stages", "qt/plain_widget_tree");
    mainMenuWindow().reset();
    queue.pump();
    return 0;
}

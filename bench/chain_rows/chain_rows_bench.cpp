// A preset switch in the effects table, offscreen. Two presets of 50 stages each (plug-ins, gain,
// audio in and out, delay, stereo/mono and recorder stages, two splitters and two mid/side
// wrappers of two stages each), every stage with an id of its own. Each round shows
// the other preset: rebuildTableFromPreset tears every row down and makes it anew, the column is
// laid out at the default width and drawn into an image. The reference makes the same tree of
// plain Qt widgets (each row's children of the same number and kind, in their places), lays it
// out and draws it the same way, deleting the tree before. The last line printed is "ratio: X",
// ours over the reference's.
#include "BenchRatio.h"
#include "PlainWidgetTree.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SharedEngineGUI.h"
#include "model/SubGraph.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Files.h"
#include "shell/vxModelController.h"
#include "support/ScopedHome.h"
#include "window/ChainRebuild.h"
#include "themes/Globals.h"
#include "window/MainMenuWindow.h"
#include "window/QtCustomTableView.h"

namespace {

constexpr int kStages = 50;
// The plain stage kinds, in turn, between the nested ones.
const subButtonType kKinds[] = {subButtonType::none,     subButtonType::inputTrim,  subButtonType::audioInPlugin,
                                subButtonType::audioOut, subButtonType::delay,      subButtonType::stereoMono,
                                subButtonType::recorder};
// Where the splitters and the mid/side wrappers stand.
constexpr int kSplitters[] = {8, 30};
constexpr int kWrappers[] = {19, 41};

fnd::ScopedTestMainQueue* mainQueue = nullptr;
std::shared_ptr<PresetStruct> presets[2];
double columnWidth = 0;

std::shared_ptr<PluginSettings> addStage(PluginStorage& chain, int position, subButtonType kind) {
    auto stage = PluginSettings::initWithEnabled(true, std::nullopt);
    stage->pluginName = "Stage " + std::to_string(position);
    stage->pluginPosition = position;
    stage->subType = kind;
    chain.plugins.push_back(stage);
    return stage;
}

bool standsAt(const int (&positions)[2], int s) { return s == positions[0] || s == positions[1]; }

std::shared_ptr<PresetStruct> makePreset(int p) {
    auto preset = PresetStruct::initWithID("chain-preset-" + std::to_string(p), "Chain " + std::to_string(p));
    preset->position = p;
    preset->associatedOutputName = "Desk Speakers";
    for (int s = 0, plain = 0; s < kStages; ++s) {
        if (standsAt(kSplitters, s)) {
            auto splitter = addStage(*preset, s, subButtonType::splitter);
            for (int b = 0; b < 2; ++b) addStage(*splitter->subGraph, b, kKinds[b]);
        } else if (standsAt(kWrappers, s)) {
            auto wrapper = addStage(*preset, s, subButtonType::ms);
            wrapper->msGraph = std::make_shared<MSGraph>();
            for (int b = 0; b < 2; ++b) addStage(*wrapper->msGraph, b, kKinds[b + 1]);
        } else {
            addStage(*preset, s, kKinds[plain++ % std::size(kKinds)]);
        }
    }
    globalPresets().push_back(preset);
    return preset;
}

QtCustomTableView& effectsTable() {
    return dynamic_cast<QtCustomTableView&>(*mainMenuWindow()->effectsTableView());
}

// The column at the default width and as tall as its rows, drawn into an image.
QImage layOutAndDraw(QWidget& column, double height) {
    column.resize(static_cast<int>(columnWidth), static_cast<int>(height));
    QImage image(column.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    column.render(&image);
    return image;
}

void switchTo(int round) {
    const auto& preset = presets[round % 2];
    currentPreset() = preset;
    currentPresetID() = preset->id;
    rebuildTableFromPreset(preset, mainMenuWindow()->effectsTableView());
    // Twice, as the window's reloads do: a new row has its height once it has been laid out.
    // The nested tables first in each pass, so that the rows holding them know their height.
    QtCustomTableView& table = effectsTable();
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [owner, nested] : subGraphTables()) {
            if (auto* shown = dynamic_cast<QtCustomTableView*>(nested.get())) {
                shown->reloadData();
                shown->sizeToFit();
            }
        }
        table.reloadData();
        table.setFrameSize({columnWidth, table.intrinsicContentSize().height});
    }
    benchmark::DoNotOptimize(layOutAndDraw(table, table.intrinsicContentSize().height));
}

void ours(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        switchTo(++round);
        // The turn of the event loop that follows: the finished rows and the old cells go.
        mainQueue->pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

PlainWidgetNode trees[2];

void plainWidgets(benchmark::State& state) {
    std::unique_ptr<QWidget> column;
    int round = 0;
    for (auto _ : state) {
        const PlainWidgetNode& tree = trees[++round % 2];
        column.reset();
        column.reset(buildPlainWidgetTree(tree, nullptr));
        benchmark::DoNotOptimize(layOutAndDraw(*column, tree.geometry.height()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(ours)->Name("chain/switch_50_stages")->Unit(benchmark::kMillisecond);
BENCHMARK(plainWidgets)->Name("qt/plain_widget_column")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vxtest::ScopedHome home;
    resetDataFolderValuesForTesting();
    fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    // The rows drawn in the shipped theme's colours, as a first launch shows them.
    const auto theme = fnd::readPropertyListFile(std::filesystem::path(VX_BUNDLE_DIR) / "Contents/Resources/Themes/Modern.plist");
    if (!theme || theme->dictionary() == nullptr) {
        std::fprintf(stderr, "Modern.plist is missing from the built bundle\n");
        return 1;
    }
    currentTheme() = *theme->dictionary();
    QApplication application(argc, argv);
    fnd::ScopedTestMainQueue queue;
    mainQueue = &queue;
    installCustomButtonServices();
    installPresetButtonServices();
    installNestedChainTables();
    for (int p = 0; p < 2; ++p) presets[p] = makePreset(p);
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
    currentPreset() = presets[0];
    currentPresetID() = presets[0]->id;
    modelController().refresh(true);
    columnWidth = effectsTable().width();
    // The trees the reference makes: the column as each switch leaves it.
    for (int p = 0; p < 2; ++p) {
        switchTo(p);
        queue.pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        trees[p] = recordWidgetTree(effectsTable());
    }
    runBenchmarksAndPrintRatio(argc, argv, "chain/switch_50_stages", "qt/plain_widget_column");
    mainMenuWindow().reset();
    queue.pump();
    return 0;
}

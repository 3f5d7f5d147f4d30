/*
 * Times one change of the search text in a shown plugin menu over a catalogue of 1,000 made-up
 * units. Our side sets the field's text, filters, syncs the Qt menu and runs the event loop. The
 * reference collects the titles of both searches beforehand and only swaps them in a shown QMenu,
 * so the ratio covers the filtering as well as the menu update. The catalogue must be filled
 * before either benchmark builds its menu.
 */
#include "BenchRatio.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "menus/CustomSearchField.h"
#include "menus/PluginPopupMenu.h"
#include "platform/appkit/QtMenu.h"
#include "plugins/AudioUnitCatalogue.h"

namespace {

constexpr int kMakers = 50;
constexpr int kUnits = 1000;
// Typing two characters more and taking them back: the two searches alternate (100 and 22 results).
const std::array<std::string, 2> kSearches{"eq", "eq 1"};

const std::array<const char*, 20> kKinds{"Equaliser", "Compressor", "Reverb",  "Delay",    "Limiter",
                                         "Gate",      "Chorus",     "Flanger", "Phaser",   "Saturator",
                                         "De-esser",  "Exciter",    "Tremolo", "Vibrato",  "Filter",
                                         "Tape Eq",   "Expander",   "Echo",    "Bitcrush", "Imager"};

void fillCatalogue() {
    auto& units = installedAudioUnits();
    units.clear();
    for (int i = 0; i < kUnits; ++i) {
        CustomAVComponent unit;
        unit.audioComponentDescription = {atb::fourCC("aufx"), static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i % kMakers), 0, 0};
        // The kind cycles every 20 units and the number rises after each cycle: i = 35 gives "Tape
        // Eq 1". Numbers run from 0 to 49, so 1 and 10 to 19 make 11 units of each kind, hence 22
        // results for "eq 1" over two kinds.
        unit.name = std::string(kKinds[static_cast<std::size_t>(i) % kKinds.size()]) + " " + std::to_string(i / kKinds.size());
        // 7 and 50 share no factor, so the step of 7 still reaches all 50 makers while
        // neighbouring units get different ones: i = 8 gives 56 % 50 = 6, "Maker 106".
        unit.manufacturerName = "Maker " + std::to_string(100 + (i * 7) % kMakers);
        units.push_back(std::move(unit));
    }
}

// The titles a search lists, as the menu lists them.
std::vector<QString> resultsOf(const std::shared_ptr<PluginPopupMenu>& menu) {
    std::vector<QString> titles;
    for (const auto& item : menu->filteredItems) titles.push_back(QString::fromStdString(item->title()));
    return titles;
}

std::shared_ptr<PluginPopupMenu> stageMenu() {
    auto menu = PluginPopupMenu::initWithStorageID("chain");
    menu->menuFlags = addPluginMenuFlags();
    menu->buildMenu();
    return menu;
}

void ours(benchmark::State& state) {
    const auto menu = stageMenu();
    appkit::QtMenu shown(menu);
    shown.skipNextWillOpen();
    shown.sync();
    shown.popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    std::size_t round = 0;
    for (auto _ : state) {
        menu->searchField->setText(QString::fromStdString(kSearches[++round % 2]));
        // The handler is called directly after the text is set, so the filtering is done before
        // sync() reads the menu.
        menu->controlTextDidChange(menu->searchField.data());
        shown.sync();
        QCoreApplication::processEvents();  // the turn of the event loop that follows a keystroke
    }
    shown.close();
}

void reference(benchmark::State& state) {
    // The titles are copied out in an inner scope, so this function's hold on the plugin menu ends
    // before the timed loop starts.
    std::array<std::vector<QString>, 2> results;
    {
        const auto menu = stageMenu();
        for (std::size_t i = 0; i < results.size(); ++i) {
            menu->searchField->setText(QString::fromStdString(kSearches[i]));
            menu->controlTextDidChange(menu->searchField.data());
            results[i] = resultsOf(menu);
        }
    }
    QMenu shown;
    for (const auto& title : results[0]) shown.addAction(title);
    shown.popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    std::size_t round = 0;
    for (auto _ : state) {
        shown.clear();
        // The menu opens with results[0], so the first timed round switches to results[1], the
        // same order as in ours.
        for (const auto& title : results[++round % 2]) shown.addAction(title);
        QCoreApplication::processEvents();
    }
    shown.close();
}

BENCHMARK(ours)->Name("stage_menu/keystroke_over_1000_units")->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Name("qt/shown_menu_shows_the_results")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a platform already set in the environment; the call must precede
    // QApplication, which picks its platform when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    fillCatalogue();
    runBenchmarksAndPrintRatio(argc, argv, "stage_menu/keystroke_over_1000_units", "qt/shown_menu_shows_the_results");
    return 0;
}

/*
 * Times replacing all 300 items of a menu that is already popped up, against filling a new, hidden
 * QMenu with as many actions. Our side edits the appkit menu first, then sync() brings the Qt menu
 * up to date and the event loop runs once. The reference asks for a size hint, so its layout is
 * paid for too.
 */
#include "BenchRatio.h"

#include <QAction>
#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/appkit/QtMenu.h"

namespace {

constexpr int kItems = 300;

void fill(appkit::Menu& menu, const std::string& prefix) {
    for (int i = 0; i < kItems; ++i) {
        auto item = std::make_shared<appkit::MenuItem>(prefix + std::to_string(i));
        item->setAction("addPlugin:", [](const auto&) {});
        menu.addItem(item);
    }
}

void ours(benchmark::State& state) {
    auto menu = std::make_shared<appkit::Menu>();
    fill(*menu, "Unit ");
    appkit::QtMenu shown(menu);
    shown.popup(QPoint(0, 0));
    int round = 0;
    for (auto _ : state) {
        menu->removeAllItems();
        // Round 1 writes "Result " over the "Unit " items filled in before popup, and the prefixes
        // then alternate, so each round's titles differ from those on show.
        fill(*menu, (++round % 2) ? "Result " : "Unit ");
        shown.sync();
        QCoreApplication::processEvents();  // the turn of the event loop that follows a keystroke
    }
    shown.close();
}

void qtOwn(benchmark::State& state) {
    for (auto _ : state) {
        QMenu menu;
        for (int i = 0; i < kItems; ++i) menu.addAction(QStringLiteral("Result %1").arg(i));
        benchmark::DoNotOptimize(menu.sizeHint());
    }
}

BENCHMARK(ours)->Name("appkit/shown_menu_replaces_300_items")->Unit(benchmark::kMillisecond);
BENCHMARK(qtOwn)->Name("qt/hidden_menu_fills_300_actions")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    runBenchmarksAndPrintRatio(argc, argv, "appkit/shown_menu_replaces_300_items", "qt/hidden_menu_fills_300_actions");
    return 0;
}

/*
 * Times one set of size and colour lookups two ways: through elementSize and colourForKey, and
 * through finds in std::map objects filled beforehand with the same values. Both benchmarks walk
 * the same selectors and keys on every pass, so they differ only in how a value is obtained. The
 * Modern theme and an interface width are put in place before either one runs.
 */
#include "BenchRatio.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeKeyLists.h"
#include "themes/ThemeModel.h"

namespace {

const ElementSize kSelectors[] = {ElementSize::padding,        ElementSize::inset,     ElementSize::buttonWidth,
                                  ElementSize::buttonHeight,   ElementSize::glyphSize, ElementSize::cornerRadius,
                                  ElementSize::smallGap,       ElementSize::containerWidth,
                                  ElementSize::fontSize,       ElementSize::containerSixth,
                                  ElementSize::fullWidth,      ElementSize::sideMargin};

void ours(benchmark::State& state) {
    const auto& keys = namedColourKeys();
    for (auto _ : state) {
        for (ElementSize selector : kSelectors) benchmark::DoNotOptimize(elementSize(selector));
        for (const auto& key : keys) benchmark::DoNotOptimize(colourForKey(key));
    }
}

void readyMade(benchmark::State& state) {
    // Both maps are filled ahead of the timed loop, so building them is not counted.
    std::map<std::string, QColor> colours;
    for (const auto& key : namedColourKeys()) colours[key] = colourForKey(key);
    std::map<ElementSize, double> sizes;
    for (ElementSize selector : kSelectors) sizes[selector] = elementSize(selector);
    const auto& keys = namedColourKeys();
    for (auto _ : state) {
        // The result of find is dereferenced unchecked: the maps were filled from these same
        // lists, so end() cannot come back.
        for (ElementSize selector : kSelectors) benchmark::DoNotOptimize(sizes.find(selector)->second);
        for (const auto& key : keys) benchmark::DoNotOptimize(colours.find(key)->second);
    }
}

BENCHMARK(ours)->Name("themes/layout_pass_lookups");
BENCHMARK(readyMade)->Name("std_map/ready_made_lookups");

}  // namespace

int main(int argc, char** argv) {
    const auto modern = fnd::readPropertyListFile(std::filesystem::path(VX_BUNDLE_DIR) / "Contents/Resources/Themes/Modern.plist");
    // A file that gave no value and a root that is not a dictionary both stop here, before the
    // dereference below.
    if (!modern || modern->dictionary() == nullptr) {
        std::fprintf(stderr, "Modern.plist is missing from the built bundle\n");
        return 1;
    }
    currentTheme() = *modern->dictionary();
    interfaceWidthCache() = 200;
    runBenchmarksAndPrintRatio(argc, argv, "themes/layout_pass_lookups", "std_map/ready_made_lookups");
    return 0;
}

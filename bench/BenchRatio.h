// The closing line every benchmark program prints: "ratio: X", our time per iteration over the
// reference's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes, so the last line starts with "ratio:" for whoever reads it.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Runs the registered benchmarks and prints the ratio of the two named ones last.
inline void runBenchmarksAndPrintRatio(int& argc, char** argv, const std::string& ours, const std::string& reference) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ourTime = reporter.times[ours];
    const double referenceTime = reporter.times[reference];
    std::fflush(stdout);
    std::printf("ratio: %.2f\n", referenceTime > 0 ? ourTime / referenceTime : 0.0);
}

// What every benchmark program prints: each case's median over its runs with the run-to-run
// spread (min–max), the same for the ratio of each pair, and last "ratio: X", the median of
// our time per iteration over the reference's.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Runs of one case, in the order they ran.
struct RunSpread {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline RunSpread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Prints both cases' runs and the ratio of the i-th runs, ours over the reference's; gives the
// median ratio (0 when either case has no run).
inline double printPairOfRuns(const std::string& ours, const std::vector<double>& ourRuns, const std::string& reference,
                              const std::vector<double>& referenceRuns, const std::string& ourUnit,
                              const std::string& referenceUnit) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ourRuns.size(), referenceRuns.size()); ++i) {
        if (referenceRuns[i] > 0) ratios.push_back(ourRuns[i] / referenceRuns[i]);
    }
    const RunSpread a = spreadOf(ourRuns), b = spreadOf(referenceRuns), r = spreadOf(ratios);
    std::printf("%s: median %.4g %s (runs %.4g–%.4g)\n", ours.c_str(), a.median, ourUnit.c_str(), a.min, a.max);
    std::printf("%s: median %.4g %s (runs %.4g–%.4g)\n", reference.c_str(), b.median, referenceUnit.c_str(), b.min, b.max);
    std::printf("ratio over %zu runs: median %.2f (runs %.2f–%.2f)\n", ratios.size(), r.median, r.min, r.max);
    return r.median;
}

inline void printRatioLine(double ratio) {
    std::fflush(stdout);
    std::printf("ratio: %.2f\n", ratio);
}

// Keeps each case's time per iteration of every run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // No colour codes, so the last line starts with "ratio:" for whoever reads it.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                runs_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
                units_[run.run_name.function_name] = benchmark::GetTimeUnitString(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::vector<double>& runsOf(const std::string& name) const {
        static const std::vector<double> none;
        auto it = runs_.find(name);
        return it == runs_.end() ? none : it->second;
    }
    // Prints the pair's runs; gives the median ratio.
    double printPair(const std::string& ours, const std::string& reference) const {
        return printPairOfRuns(ours, runsOf(ours), reference, runsOf(reference), unitOf(ours), unitOf(reference));
    }

private:
    std::string unitOf(const std::string& name) const {
        auto it = units_.find(name);
        return it == units_.end() ? std::string() : it->second;
    }
    std::map<std::string, std::vector<double>> runs_;
    std::map<std::string, std::string> units_;
};

// Five runs of every case unless the command line asks for another count.
inline void initializeFiveRuns(int& argc, char** argv) {
    static std::vector<char*> arguments;
    static char fiveRuns[] = "--benchmark_repetitions=5";
    arguments.assign(argv, argv + argc);
    const bool given = std::any_of(arguments.begin(), arguments.end(),
                                   [](const char* a) { return std::strncmp(a, "--benchmark_repetitions", 23) == 0; });
    if (!given) arguments.push_back(fiveRuns);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    argc = count;
}

// Runs the registered benchmarks, prints the pair's runs and, last, the median ratio.
inline void runBenchmarksAndPrintRatio(int& argc, char** argv, const std::string& ours, const std::string& reference) {
    initializeFiveRuns(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    printRatioLine(reporter.printPair(ours, reference));
}

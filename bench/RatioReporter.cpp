/*
 * Runs the benchmarks with an extra memcpy baseline, then prints a table of each run's wall and
 * CPU time as a ratio to that baseline. runWithRatios registers the baseline and hands a
 * RatioReporter to the run. The reporter's ReportRuns collects one row per usable run, in
 * nanoseconds. Its Finalize then finds the baseline row by name prefix and prints every row
 * against it.
 */
#include "RatioReporter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* Baseline = "BM_Memcpy";

// The buffers are allocated and filled outside the timed loop, so only the copy is measured. The
// byte count makes the console line show throughput: for example, 1,000 iterations of 1,228,800
// bytes report 1,228,800,000 bytes processed.
void copyBytes(benchmark::State& state, std::size_t bytes) {
    std::vector<std::uint8_t> src(bytes, 0x5A);
    std::vector<std::uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        // DoNotOptimize and ClobberMemory keep the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Failed or empty runs have no time to compare, so they are dropped.
            if (run.error_occurred || run.iterations == 0)
                continue;
            // Aggregates of repeated runs report under their own names; keep the medians.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // A manual time is the benchmark's own measure; its thread's CPU time means nothing.
            const std::string name = run.benchmark_name();
            const bool manual = name.find("/manual_time") != std::string::npos;
            // Every time is stored in nanoseconds whatever unit its benchmark reports in, so rows
            // of different units compare directly.
            const double unit = nanosPerUnit(run.time_unit);
            rows_.push_back({name, run.GetAdjustedRealTime() * unit,
                             manual ? -1.0 : run.GetAdjustedCPUTime() * unit});
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Both stay zero when no row matches the baseline, and every ratio then prints as a dash.
        // With several matching rows, the last one wins.
        double base = 0, baseCpu = 0;
        for (const Row& row : rows_) {
            if (row.name.rfind(baseline_, 0) == 0) {
                base = row.nanos;
                baseCpu = row.cpuNanos;
            }
        }
        // The baseline runs last (it is registered at run time) but reads best first.
        std::stable_partition(rows_.begin(), rows_.end(),
                              [&](const Row& row) { return row.name.rfind(baseline_, 0) == 0; });
        // Wall time and the CPU time of the benchmark's thread: on a loaded machine the wall
        // time grows with the waiting, the CPU time much less.
        std::printf("\n%-48s %12s %10s %12s %10s\n", "benchmark", "time (us)", "x memcpy",
                    "cpu (us)", "x memcpy");
        // Gives "-" for a negative value (a manual-time CPU cell) or a zero base. For example, 150
        // us against 50 us prints 3.00.
        auto ratio = [](double value, double of) {
            char text[32] = "-";
            if (value >= 0 && of > 0)
                std::snprintf(text, sizeof text, "%.2f", value / of);
            return std::string(text);
        };
        for (const Row& row : rows_) {
            char cpuText[32] = "-";
            if (row.cpuNanos >= 0)
                std::snprintf(cpuText, sizeof cpuText, "%.1f", row.cpuNanos / 1000.0);
            std::printf("%-48s %12.1f %10s %12s %10s\n", row.name.c_str(), row.nanos / 1000.0,
                        ratio(row.nanos, base).c_str(), cpuText,
                        ratio(row.cpuNanos, baseCpu).c_str());
        }
        std::fflush(stdout);
    }

private:
    struct Row {
        std::string name;
        double nanos;
        double cpuNanos;  // negative where it means nothing
    };

    // Nanoseconds and any unlisted unit fall to the factor 1. For example, 2.5 in microseconds
    // becomes 2500 ns.
    static double nanosPerUnit(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            default:
                return 1;
        }
    }

    std::string baseline_;
    std::vector<Row> rows_;
};

}  // namespace

int runWithRatios(int argc, char** argv, std::size_t baselineBytes) {
    // Initialize removes the flags it knows from argv. Anything left is unknown and ends the
    // program with 1 before any benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The baseline copies baselineBytes per iteration and is registered after the static BENCHMARK
    // entries.
    benchmark::RegisterBenchmark(Baseline, copyBytes, baselineBytes);
    RatioReporter reporter(Baseline);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

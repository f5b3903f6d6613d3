// Keeps each benchmark's time per iteration so a run can print ratios of a
// measurement against its baseline from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace rokan::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !stopped(run)) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Whether the run ended without a measurement (SkipWithError, or in
    // newer releases SkipWithMessage). Google Benchmark up to 1.7 marks it
    // in Run::error_occurred; from 1.8 on, Run::skipped says so instead.
    template <class R>
    static bool stopped(const R& run) {
        if constexpr (requires { run.skipped; }) {
            return run.skipped != decltype(run.skipped){};
        } else {
            return run.error_occurred;
        }
    }

    // Prints measured / baseline; goal 0 means none.
    void ratio(const char* what, const std::string& measured, const std::string& baseline,
               double goal) const {
        const auto x = times.find(measured);
        const auto y = times.find(baseline);
        if (x == times.end() || y == times.end()) {
            return;
        }
        const double r = x->second / y->second;
        if (goal > 0) {
            std::printf("%-40s %6.2fx  (goal %.1fx: %s)\n", what, r, goal,
                        r <= goal ? "met" : "MISSED");
        } else {
            std::printf("%-40s %6.2fx  (no goal)\n", what, r);
        }
    }

    std::map<std::string, double> times;
};

}  // namespace rokan::bench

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
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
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

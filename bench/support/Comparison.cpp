/*
 * Turns Comparison objects into pairs of registered benchmarks, runs them in rounds and prints the
 * ratio of their median times. The constructors run before main; they store the goal under the
 * comparison's name and register the two functions as name/ours and name/reference. Collector
 * files the times under those same names, and main rebuilds them from the goals to look up the
 * medians, so the two spellings must agree.
 */
#include <bench/support/Comparison.h>

#include <tests/support/Files.h>

#include <fmt/core.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace qelbench {
namespace {

constexpr int kRounds = 5;

// A static inside a function, because Comparison objects in other source files may be constructed
// before a global map here would be.
std::map<std::string, double>& Goals() {
    static std::map<std::string, double> sGoals;
    return sGoals;
}

// Collects the nanoseconds per iteration of every round. Counters and errors go to the standard error stream.
class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning false would stop the run before the first benchmark.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& inRuns) override {
        for (const Run& run : inRuns) {
            const std::string& name = run.run_name.function_name;
            if (run.error_occurred) {
                fmt::print(stderr, "{}: {}\n", name, run.error_message);
                mFailed = true;
                continue;
            }
            // No time is stored yet in the first round, so the counters are printed once and not
            // five times.
            if (mTimes[name].empty()) {
                for (const auto& [counter, figure] : run.counters) {
                    fmt::print(stderr, "{}: {} = {}\n", name, counter, figure.value);
                }
            }
            mTimes[name].push_back(run.GetAdjustedRealTime());
        }
    }

    // 0 for a side that did not run.
    double Median(const std::string& inName) {
        // Five rounds give index 2, the middle one after sorting. An unknown name gets an empty
        // list and yields 0.
        std::vector<double>& times = mTimes[inName];
        std::ranges::sort(times);
        return times.empty() ? 0 : times[times.size() / 2];
    }

    bool Failed() const { return mFailed; }

private:
    std::map<std::string, std::vector<double>> mTimes;
    bool mFailed = false;
};

} // namespace

Comparison::Comparison(std::string_view inName, double inGoal, Function inOurs, Function inReference,
                       int inIterations) {
    Goals().emplace(inName, inGoal);
    for (const auto& [side, function] : {std::pair{"ours", inOurs}, std::pair{"reference", inReference}}) {
        auto* entry = benchmark::RegisterBenchmark(fmt::format("{}/{}", inName, side).c_str(), function);
        // Wall time, because much of the work happens in child processes and other threads, which
        // the CPU time of this thread would miss.
        entry->UseRealTime()->Unit(benchmark::kNanosecond);
        if (inIterations > 0) {
            entry->Iterations(inIterations);
        } else {
            entry->MinTime(0.2);
        }
    }
}

} // namespace qelbench

// Prints one line of JSON for each comparison; the times are nanoseconds.
int main(int argc, char** argv) {
    const qeltest::IsolatedHome home;
    // Writing to a connection that the other end has closed then fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);

    qelbench::Collector collector;
    // One round runs both sides of the selected comparisons. A failure lets its round finish but
    // prevents the next.
    for (int round = 0; round < qelbench::kRounds && !collector.Failed(); ++round) {
        benchmark::RunSpecifiedBenchmarks(&collector);
    }
    for (const auto& [name, goal] : qelbench::Goals()) {
        const double ours = collector.Median(name + "/ours");
        const double reference = collector.Median(name + "/reference");
        // Skips a comparison with a side that has no times, for instance because a filter left it
        // out, and so avoids dividing by zero.
        if (ours > 0 && reference > 0) {
            fmt::print(R"({{"name": "{}", "ours": {:.1f}, "reference": {:.1f}, "ratio": {:.3f}, "goal": {}}})"
                       "\n",
                       name, ours, reference, ours / reference, goal);
        }
    }
    return collector.Failed() ? 1 : 0;
}

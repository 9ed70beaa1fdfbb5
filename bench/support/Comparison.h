// A benchmark here is a comparison: our code and a reference do the same work in the same run, and the figure is the
// ratio of their wall times per iteration. Declare one at namespace scope; `main` comes with this header:
//
//     const qelbench::Comparison kEventBuild{"event_build", 2.0, BuildEvent, FillMap};
//
// The two sides take turns, several times, and the medians count, so each function must be able to run again. A side
// that finds its work was not done calls `SkipWithError`, which fails the program.
#pragma once

#include <benchmark/benchmark.h>

#include <string_view>

namespace qelbench {

class Comparison {
public:
    using Function = void (*)(benchmark::State&);

    // The goal is the highest acceptable ratio. `inIterations` fixes the count for slow work; 0 lets it be chosen.
    Comparison(std::string_view inName, double inGoal, Function inOurs, Function inReference, int inIterations = 0);
};

} // namespace qelbench

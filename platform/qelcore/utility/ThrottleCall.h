// Limits how often something is done, for work such as a redraw, where the next call makes up for a dropped one.
#pragma once

#include <qelcore/threads/Clock.h>

#include <atomic>
#include <utility>

namespace qelcore::utility {

// The earliest time at which a throttle lets another call through. Initialise it with {}.
using ThrottleState = std::atomic<threads::TimePoint>;

// Runs inFunction at once, unless a call with the same state ran less than inInterval ago: then it is dropped. Of
// threads that arrive together, one gets through.
template <typename Function>
void ThrottleCall(Function&& inFunction, threads::Duration inInterval, ThrottleState& ioState) {
    const threads::TimePoint now = threads::Now();
    threads::TimePoint earliest = ioState.load();
    if (now >= earliest && ioState.compare_exchange_strong(earliest, now + inInterval)) {
        std::forward<Function>(inFunction)();
    }
}

} // namespace qelcore::utility

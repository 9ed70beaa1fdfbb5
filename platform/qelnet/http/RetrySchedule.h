// When a request that failed for a passing reason is sent again. Each road that retries has one schedule, in its
// RetryPolicy beside the predicate that says which of its failures pass (see RetryEngine.h):
//
//     constexpr RetrySchedule kSchedule{.mFirstWait = std::chrono::seconds(2), .mMostRetries = 5};
//     kSchedule.WaitBefore(1); // 2 s, and 32 s before the fifth retry; none before a sixth
//
// The waits double from the first; the answer after the last retry is final.
#pragma once

#include <chrono>
#include <optional>

namespace qelnet::http {

struct RetrySchedule {
    std::chrono::milliseconds mFirstWait;
    int mMostRetries;

    // The wait before retry inRetry, counted from 1; none before the first, nor once the retries are spent.
    constexpr std::optional<std::chrono::milliseconds> WaitBefore(int inRetry) const {
        if (inRetry < 1 || inRetry > mMostRetries) {
            return std::nullopt;
        }
        return mFirstWait * (1LL << (inRetry - 1));
    }
};

} // namespace qelnet::http

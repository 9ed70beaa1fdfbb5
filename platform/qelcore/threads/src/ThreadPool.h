// A queue whose threads start when there is work for them and end when there has been none for a while.
// Its threads are detached, so a pool is never destroyed.
#pragma once

#include <qelcore/threads/src/WorkQueue.h>

#include <mutex>
#include <string>

namespace qelcore::threads {

// How many threads can compute at once; at least two.
std::size_t CountCores();

class ThreadPool final : public WorkQueue {
public:
    enum class Growth {
        kUpToCores,
        kWhenStalled, // Also beyond the number of cores, while tasks wait and none gets to start.
    };

    ThreadPool(std::string inThreadName, Growth inGrowth);

private:
    void OnSubmitted() override;
    void CheckForStall(std::uint64_t inStartedBefore);
    void Work();

    // These need mMutex.
    std::size_t CountMissingThreads() const;
    void AddThreads(std::size_t inCount);
    void WatchForStall();

    const std::string mThreadName;
    const Growth mGrowth;

    std::mutex mMutex; // Guards mThreads and mIsWatching.
    std::size_t mThreads = 0;
    bool mIsWatching = false;
};

} // namespace qelcore::threads

/*
 * Decides which traces are wanted and hands them on. TraceEnabled compares a level with one atomic
 * bound and, if that lets it pass, with the category's own level under a lock. Trace does not
 * check again: it gives the text to the observers, or to standard error when none takes it.
 * Setting a level updates both the table and the bound.
 */
#include <qelcore/debug/Trace.h>

#include <qelcore/debug/TraceObserver.h>
#include <qelcore/debug/src/ObserverList.h>
#include <qelcore/debug/src/StandardError.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace qelcore::debug {
namespace {

constexpr char kOtherCategories[] = "*";

// The highest level of any category. Above it, which is where nearly every trace is, the answer needs no lock.
constinit std::atomic<int> sHighestLevel{kDefaultTraceLevel};

class TraceLevels {
public:
    int Get(std::string_view inCategory) const {
        const std::lock_guard lock(mMutex);
        return Find(inCategory);
    }

    int Exchange(std::string_view inCategory, int inLevel) {
        const std::lock_guard lock(mMutex);
        // For a category without a level of its own, this is the level of "*". Setting it back
        // later gives the category its own entry, which no longer follows "*".
        const int previous = Find(inCategory);
        mLevels[std::string(inCategory)] = inLevel;

        // Computed afresh, because lowering one category can lower the maximum. With "a" at 9 and
        // "b" at 5, setting "a" to 0 brings it to 5, or to the default if that is higher.
        int highest = kDefaultTraceLevel;
        for (const auto& entry : mLevels) {
            highest = std::max(highest, entry.second);
        }
        sHighestLevel.store(highest, std::memory_order_relaxed);
        return previous;
    }

private:
    int Find(std::string_view inCategory) const {
        const auto found = mLevels.find(inCategory);
        return found == mLevels.end() ? mLevels.at(kOtherCategories) : found->second;
    }

    mutable std::mutex mMutex; // Guards mLevels, and writes to sHighestLevel.
    std::map<std::string, int, std::less<>> mLevels{{kOtherCategories, kDefaultTraceLevel}};
};

TraceLevels& Levels() {
    static utility::Immortal<TraceLevels> sLevels;
    return *sLevels;
}

auto& Observers() {
    static utility::Immortal<ObserverList<int, std::string_view, std::string_view>> sObservers;
    return *sObservers;
}

} // namespace

bool TraceEnabled(std::string_view inCategory, int inLevel) noexcept {
    return inLevel <= sHighestLevel.load(std::memory_order_relaxed) && inLevel <= Levels().Get(inCategory);
}

void Trace(int inLevel, std::string_view inCategory, std::string_view inText) noexcept {
    try {
        // Notify also returns false for a trace that an observer causes on the same thread, so
        // such a line goes to standard error instead of recursing.
        if (!Observers().Notify(inLevel, inCategory, inText)) {
            WriteToStandardError(fmt::format("[{}:{}] {}", inCategory, inLevel, inText));
        }
    } catch (const std::exception&) {
        // Out of memory: the line is lost.
    }
}

int SetTraceLevel(std::string_view inCategory, int inLevel) {
    return Levels().Exchange(inCategory, inLevel);
}

Subscription ObserveTraces(TraceObserver inObserver) {
    return Observers().Add(std::move(inObserver));
}

} // namespace qelcore::debug

// The observers of one kind of diagnostic.
#pragma once

#include <qelcore/debug/Subscription.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qelcore::debug {

// Thread-safe. Observers are called, and destroyed, outside the lock.
template <typename... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    Subscription Add(Observer inObserver) {
        auto observer = std::make_shared<const Observer>(std::move(inObserver));
        const std::lock_guard lock(mMutex);
        std::erase_if(mObservers, [](const auto& inEntry) { return inEntry.expired(); });
        mObservers.push_back(observer);
        return observer;
    }

    // Returns whether anybody was told. Nobody is told of what an observer causes itself, which could never end.
    bool Notify(Args... inArgs) const {
        static thread_local bool sNotifying = false;
        if (sNotifying) {
            return false;
        }

        bool told = false;
        for (const auto& entry : Snapshot()) {
            if (const auto observer = entry.lock()) {
                told = true;
                sNotifying = true;
                try {
                    (*observer)(inArgs...);
                } catch (...) {
                    // Reporting must not fail the code that reports, nor keep the news from the other observers.
                }
                sNotifying = false;
            }
        }
        return told;
    }

private:
    std::vector<std::weak_ptr<const Observer>> Snapshot() const {
        const std::lock_guard lock(mMutex);
        return mObservers;
    }

    mutable std::mutex mMutex; // guards mObservers
    std::vector<std::weak_ptr<const Observer>> mObservers;
};

} // namespace qelcore::debug

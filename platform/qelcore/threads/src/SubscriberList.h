// The functions that have subscribed to one kind of news.
#pragma once

#include <qelcore/threads/GuardedFunction.h>
#include <qelcore/threads/Subscription.h>

#include <memory>
#include <mutex>
#include <vector>

namespace qelcore::threads {

// Thread-safe. Subscribers are called, and destroyed, outside the lock.
template <typename... Args>
class SubscriberList {
public:
    using Subscriber = GuardedFunction<Args...>;

    [[nodiscard]] Subscription Add(std::function<void(Args...)> inFunction) {
        const auto subscriber = std::make_shared<Subscriber>(std::move(inFunction));
        const std::lock_guard lock(mMutex);
        std::erase_if(mSubscribers, [](const auto& inEntry) { return inEntry.expired(); });
        mSubscribers.push_back(subscriber);
        return {subscriber.get(), [subscriber](const void*) { subscriber->Revoke(); }};
    }

    // Shows the visitor each subscriber, oldest first. One that is added meanwhile is left out.
    void ForEach(const auto& inVisitor) const {
        for (const auto& entry : Snapshot()) {
            if (const auto subscriber = entry.lock()) {
                inVisitor(*subscriber);
            }
        }
    }

private:
    std::vector<std::weak_ptr<Subscriber>> Snapshot() const {
        const std::lock_guard lock(mMutex);
        return mSubscribers;
    }

    mutable std::mutex mMutex; // Guards mSubscribers.
    std::vector<std::weak_ptr<Subscriber>> mSubscribers;
};

} // namespace qelcore::threads

// A channel carries values from any thread to any number of receivers, each of which handles them on an executor of
// its choice. Publishing never waits for a receiver. All receivers see one shared, read-only copy of a value.

#pragma once

#include <qelcore/threads/CallbackGuard.h>
#include <qelcore/threads/Executor.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qelcore::async {

template <typename T>
class ReceiverWithFunctionOnExecutor;

// Thread-safe. Outlives its receivers.
template <typename T>
class Channel {
public:
    // Queues the value for every receiver that is started now.
    void Publish(T inValue) const {
        const auto subscriptions = CopySubscriptions();
        if (subscriptions.empty()) {
            return;
        }
        const auto value = std::make_shared<const T>(std::move(inValue));
        for (const auto& subscription : subscriptions) {
            subscription->mExecutor->Post([subscription, value] { subscription->Deliver(*value); });
        }
    }

    // Lets a publisher skip building a value that nobody would see.
    bool HasReceivers() const {
        const std::lock_guard lock(mMutex);
        return !mSubscriptions.empty();
    }

private:
    friend class ReceiverWithFunctionOnExecutor<T>;

    // A receiver, from one Start to the next Stop.
    struct Subscription {
        void Deliver(const T& inValue) {
            try {
                mGuard.Run([&] { mFunction(inValue); });
            } catch (...) {
                // The report is itself published on a channel, so a function that always throws could feed itself.
                if (!std::exchange(mHasThrown, true)) {
                    throw;
                }
            }
        }

        std::function<void(const T&)> mFunction;
        threads::AsyncExecutorPtr mExecutor;
        threads::CallbackGuard mGuard;
        bool mHasThrown = false;
    };

    std::vector<std::shared_ptr<Subscription>> CopySubscriptions() const {
        const std::lock_guard lock(mMutex);
        return mSubscriptions;
    }

    mutable std::mutex mMutex; // Guards mSubscriptions, and the mSubscription of every receiver.
    std::vector<std::shared_ptr<Subscription>> mSubscriptions;
};

// Hands each value published between Start and Stop to a function, on an executor, one at a time and in order.
// Thread-safe. The first exception that leaves the function is reported as an assertion.
template <typename T>
class ReceiverWithFunctionOnExecutor {
public:
    using Function = std::function<void(const T&)>;

    ReceiverWithFunctionOnExecutor(Channel<T>& ioChannel, Function inFunction,
                                   const threads::AsyncExecutorPtr& inExecutor)
        : mChannel(ioChannel), mFunction(std::move(inFunction)), mExecutor(threads::CreateSubExecutor(inExecutor)) {}
    ReceiverWithFunctionOnExecutor(const ReceiverWithFunctionOnExecutor&) = delete;
    ReceiverWithFunctionOnExecutor& operator=(const ReceiverWithFunctionOnExecutor&) = delete;
    ~ReceiverWithFunctionOnExecutor() { Stop(); }

    // Does nothing if already started.
    void Start() {
        const std::lock_guard lock(mChannel.mMutex);
        if (!mSubscription) {
            mSubscription = std::make_shared<Subscription>();
            mSubscription->mFunction = mFunction;
            mSubscription->mExecutor = mExecutor;
            mChannel.mSubscriptions.push_back(mSubscription);
        }
    }

    // Drops the values not yet handled and waits for a call running on another thread, after which the function's
    // target may be destroyed. The function itself may call this.
    void Stop() {
        std::unique_lock lock(mChannel.mMutex);
        if (const auto subscription = std::exchange(mSubscription, nullptr)) {
            std::erase(mChannel.mSubscriptions, subscription);
            lock.unlock();
            subscription->mGuard.Revoke();
        }
    }

private:
    using Subscription = typename Channel<T>::Subscription;

    Channel<T>& mChannel;
    const Function mFunction;
    const threads::AsyncExecutorPtr mExecutor;
    std::shared_ptr<Subscription> mSubscription;
};

} // namespace qelcore::async

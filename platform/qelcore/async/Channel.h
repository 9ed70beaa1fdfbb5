// A channel carries values from any thread to any number of receivers, each of which handles them on an executor of
// its choice. Publishing never waits for a receiver. All receivers see one shared, read-only copy of a value.
#pragma once

#include <qelcore/threads/Executor.h>
#include <qelcore/threads/GuardedFunction.h>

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
        const auto connections = CopyConnections();
        if (connections.empty()) {
            return;
        }
        const auto value = std::make_shared<const T>(std::move(inValue));
        for (const auto& connection : connections) {
            connection->mExecutor->Post([connection, value] { connection->Deliver(*value); });
        }
    }

private:
    friend class ReceiverWithFunctionOnExecutor<T>;

    // A receiver, from one Start to the next Stop.
    struct Connection {
        Connection(std::function<void(const T&)> inFunction, threads::AsyncExecutorPtr inExecutor)
            : mFunction(std::move(inFunction)), mExecutor(std::move(inExecutor)) {}

        void Deliver(const T& inValue) {
            try {
                mFunction.Call(inValue);
            } catch (...) {
                // The report is itself published on a channel, so a function that always throws could feed itself.
                if (!std::exchange(mHasThrown, true)) {
                    throw;
                }
            }
        }

        threads::GuardedFunction<const T&> mFunction;
        const threads::AsyncExecutorPtr mExecutor;
        bool mHasThrown = false;
    };

    std::vector<std::shared_ptr<Connection>> CopyConnections() const {
        const std::lock_guard lock(mMutex);
        return mConnections;
    }

    mutable std::mutex mMutex; // Guards mConnections, and the mConnection of every receiver.
    std::vector<std::shared_ptr<Connection>> mConnections;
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
        if (!mConnection) {
            mConnection = std::make_shared<Connection>(mFunction, mExecutor);
            mChannel.mConnections.push_back(mConnection);
        }
    }

    // Drops the values not yet handled and waits for a call running on another thread, after which the function's
    // target may be destroyed. The function itself may call this.
    void Stop() {
        std::unique_lock lock(mChannel.mMutex);
        if (const auto connection = std::exchange(mConnection, nullptr)) {
            std::erase(mChannel.mConnections, connection);
            lock.unlock();
            connection->mFunction.Revoke();
        }
    }

private:
    using Connection = typename Channel<T>::Connection;

    Channel<T>& mChannel;
    const Function mFunction;
    const threads::AsyncExecutorPtr mExecutor;
    std::shared_ptr<Connection> mConnection;
};

} // namespace qelcore::async

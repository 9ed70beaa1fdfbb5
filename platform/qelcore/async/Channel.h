// A channel carries values from any thread to any number of receivers, each of which handles them on an executor of
// its choice. Publishing never waits for a receiver. All receivers see one shared, read-only copy of a value.
#pragma once

#include <qelcore/threads/Executor.h>
#include <qelcore/threads/GuardedFunction.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qelcore::async {

template <typename T>
class ReceiverWithFunctionOnExecutor;

// How many values a receiver may have waiting for it. A value published beyond that is dropped for that receiver, so
// that a flood costs no more than the values a receiver holds.
struct ChannelBound {
    std::size_t mMaxWaiting = std::numeric_limits<std::size_t>::max();

    // Called with how many values a receiver lost since the last call: on the receiver's executor,
    // kDroppedReportInterval after the receiver takes up a value again after the first of them, so that a flood is
    // told in one line a second; and for what is left to tell, on the calling thread of Stop and of
    // Channel::ReportDropped. The receiver's own function may be gone by then. Empty: nobody is told.
    std::function<void(std::uint64_t inDropped, std::size_t inMaxWaiting)> mReportDropped;
};

inline constexpr threads::Duration kDroppedReportInterval = std::chrono::seconds(1);

// Thread-safe. Outlives its receivers.
template <typename T>
class Channel {
public:
    Channel() = default;
    explicit Channel(ChannelBound inBound) : mBound(std::move(inBound)) {}

    // Tells at once, on this thread, what each receiver lost and has not been told of; for the end of the process,
    // which drops the reports that wait for their interval.
    void ReportDropped() const {
        for (const auto& connection : CopyConnections()) {
            connection->ReportDroppedNow();
        }
    }

    // Queues the value for every receiver that is started now, unless one has as many waiting as the bound allows.
    void Publish(T inValue) const {
        const auto connections = CopyConnections();
        if (connections.empty()) {
            return;
        }
        const auto value = std::make_shared<const T>(std::move(inValue));
        for (const auto& connection : connections) {
            if (connection->mWaiting.fetch_add(1, std::memory_order_relaxed) >= connection->mBound.mMaxWaiting) {
                connection->mWaiting.fetch_sub(1, std::memory_order_relaxed);
                connection->mDropped.fetch_add(1, std::memory_order_relaxed);
            } else if (!connection->mExecutor->Post([connection, value] { connection->Deliver(*value); })) {
                connection->mWaiting.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    }

private:
    friend class ReceiverWithFunctionOnExecutor<T>;

    // A receiver, from one Start to the next Stop.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(std::function<void(const T&)> inFunction, threads::AsyncExecutorPtr inExecutor,
                   const ChannelBound& inBound)
            : mFunction(std::move(inFunction)), mExecutor(std::move(inExecutor)), mBound(inBound) {}

        void Deliver(const T& inValue) {
            mWaiting.fetch_sub(1, std::memory_order_relaxed);
            ScheduleReport();
            try {
                mFunction.Call(inValue);
            } catch (...) {
                // The report is itself published on a channel, so a function that always throws could feed itself.
                if (!std::exchange(mHasThrown, true)) {
                    throw;
                }
            }
        }

        // On the executor. A count is told a second after the first value handled since the loss that began it, so
        // that a burst is told in one line.
        void ScheduleReport() {
            if (!mBound.mReportDropped || mDropped.load(std::memory_order_relaxed) == 0 ||
                std::exchange(mIsReportDelayed, true)) {
                return;
            }
            if (!mExecutor->PostAfter(kDroppedReportInterval, [connection = this->shared_from_this()] {
                    connection->mIsReportDelayed = false;
                    connection->ReportDroppedNow();
                })) {
                mIsReportDelayed = false;
                ReportDroppedNow(); // The executor is being terminated, and runs only what is queued.
            }
        }

        // On any thread.
        void ReportDroppedNow() {
            if (const std::uint64_t dropped = mDropped.exchange(0, std::memory_order_relaxed);
                dropped > 0 && mBound.mReportDropped) {
                mBound.mReportDropped(dropped, mBound.mMaxWaiting);
            }
        }

        threads::GuardedFunction<const T&> mFunction;
        const threads::AsyncExecutorPtr mExecutor;
        bool mHasThrown = false;
        const ChannelBound mBound;
        std::atomic<std::size_t> mWaiting = 0;   // Posted and not yet begun.
        std::atomic<std::uint64_t> mDropped = 0; // Since the last report.
        bool mIsReportDelayed = false;           // A report is posted for later. Used on the executor alone.
    };

    std::vector<std::shared_ptr<Connection>> CopyConnections() const {
        const std::lock_guard lock(mMutex);
        return mConnections;
    }

    const ChannelBound mBound;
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
            mConnection = std::make_shared<Connection>(mFunction, mExecutor, mChannel.mBound);
            mChannel.mConnections.push_back(mConnection);
        }
    }

    // Drops the values not yet handled and waits for a call running on another thread, after which the function's
    // target may be destroyed. The function itself may call this. What was dropped and not yet told is told now.
    void Stop() {
        std::unique_lock lock(mChannel.mMutex);
        if (const auto connection = std::exchange(mConnection, nullptr)) {
            std::erase(mChannel.mConnections, connection);
            lock.unlock();
            connection->mFunction.Revoke();
            connection->ReportDroppedNow();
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

// Carries a streamed body from the transfer thread to its receiver.
#pragma once

#include <qelcore/threads/Executor.h>
#include <qelnet/Request.h>

#include <atomic>
#include <memory>
#include <string_view>

namespace qelnet {

class Transport;

// Owned by a std::shared_ptr. Its functions belong to the transfer thread, except IsAbandoned.
class BodyStream : public std::enable_shared_from_this<BodyStream> {
public:
    // inSerialExecutor runs the receiver; a task posted there comes after all the data accepted so far.
    BodyStream(const Request& inRequest, Headers inResponseHeaders, std::optional<std::uint64_t> inExpectedSize,
               qelcore::threads::AsyncExecutorPtr inSerialExecutor, Transport& ioTransport);

    // False, with nothing taken, while the receiver is too far behind. The transport is told to resume the transfer
    // when it has caught up.
    bool Offer(std::string_view inBytes);

    // Drops the data that has not been delivered yet.
    void Abandon() { mIsAbandoned = true; }

    // Whether Abandon was called or the receiver threw.
    bool IsAbandoned() const { return mIsAbandoned; }

private:
    void Deliver(std::string_view inBytes);

    const RequestID mID;
    const DataReadyFunction mDataReady;
    const Headers mResponseHeaders;
    const qelcore::threads::AsyncExecutorPtr mExecutor;
    Transport& mTransport;

    Progress mProgress; // Belongs to the executor.
    std::atomic<std::size_t> mBacklog{0};
    std::atomic<bool> mIsAbandoned{false};
};

} // namespace qelnet

#include <qelnet/src/BodyStream.h>

#include <qelnet/src/Transport.h>

#include <string>
#include <utility>

namespace qelnet {
namespace {

constexpr std::size_t kMaxBacklog = 2 << 20;

} // namespace

BodyStream::BodyStream(const Request& inRequest, Headers inResponseHeaders, std::optional<std::uint64_t> inExpectedSize,
                       qelcore::threads::AsyncExecutorPtr inSerialExecutor, Transport& ioTransport)
    : mID(inRequest.mID),
      mDataReady(inRequest.mDataReady),
      mResponseHeaders(std::move(inResponseHeaders)),
      mExecutor(std::move(inSerialExecutor)),
      mTransport(ioTransport),
      mProgress{0, inExpectedSize} {}

bool BodyStream::Offer(std::string_view inBytes) {
    if (mBacklog >= kMaxBacklog) {
        mExecutor->Post([&transport = mTransport, id = mID] { transport.Resume(id); });
        return false;
    }
    mBacklog += inBytes.size();
    mExecutor->Post([self = shared_from_this(), bytes = std::string(inBytes)] { self->Deliver(bytes); });
    return true;
}

void BodyStream::Deliver(std::string_view inBytes) {
    mBacklog -= inBytes.size();
    if (mIsAbandoned) {
        return;
    }
    const std::size_t offset = mProgress.mBytesReceived;
    mProgress.mBytesReceived += inBytes.size();
    try {
        mDataReady(mID, inBytes.data(), inBytes.size(), offset, mProgress, mResponseHeaders);
    } catch (...) {
        Abandon();
        mTransport.Cancel(mID);
        throw; // The executor reports it.
    }
}

} // namespace qelnet

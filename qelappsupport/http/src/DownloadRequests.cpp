#include <qelappsupport/http/src/DownloadRequests.h>

#include <qelappsupport/http/src/DownloadTrace.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Executor.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace qelappsupport::http {
namespace {

using corvex::defer_ptr;
using corvex::result_ptr;
using qelnet::ResponsePtr;

constexpr int kMostRedirects = 3;
constexpr int kErrorRefused = 1;

// The wait before a retry is the attempt's factor times this. The factor starts at 1 and doubles.
constexpr std::chrono::seconds kRetryWait{2};
constexpr std::uint32_t kLastRetryFactor = 32;

// However few bytes were asked for, a body may be this long, so that the server's error text gets through.
constexpr std::size_t kLongestErrorText = 64 << 10;

qelnet::Request MakeRangeRequest(const qelnet::RequestID& inID, const qelnet::URL& inURL, qelnet::Headers inHeaders,
                                 const HTTPChunk& inRange) {
    inHeaders.emplace(kHEADER_RANGE, fmt::format("bytes={}-{}", inRange.mStartByte, inRange.mEndByte));
    return {.mID = inID,
            .mURL = inURL,
            .mHeaders = std::move(inHeaders),
            .mConfiguration = {.mMaxBodySize = std::max<std::size_t>(inRange.Size(), kLongestErrorText)}};
}

} // namespace

DownloadRequests::DownloadRequests(qelnet::http::RequestProcessorPtr inProcessor, qelnet::URL inURL,
                                   qelnet::Headers inHeaders)
    : mProcessor(std::move(inProcessor)), mURL(std::move(inURL)), mHeaders(std::move(inHeaders)) {}

defer_ptr DownloadRequests::GetAssetSize(const qelnet::RequestID& inID) {
    return Probe(inID, mURL, mHeaders, 0);
}

defer_ptr DownloadRequests::Probe(const qelnet::RequestID& inID, const qelnet::URL& inURL, qelnet::Headers inHeaders,
                                  int inRedirects) {
    qelnet::Request request = MakeRangeRequest(inID, inURL, std::move(inHeaders), {.mStartByte = 0, .mEndByte = 0});
    request.mConfiguration.mFollowRedirects = false;

    const Reader read = [self = shared_from_this(), inID, inURL,
                         inRedirects](const ResponsePtr& inResponse) -> result_ptr {
        if (inResponse->HasRedirectStatus()) {
            if (inRedirects >= kMostRedirects) {
                throw std::runtime_error("too many redirects");
            }
            // The caller's headers may hold credentials, so they stay behind.
            return self->Probe(inID, ReadRedirect(inURL, *inResponse), {}, inRedirects + 1);
        }
        if (!inResponse->HasSuccessStatus()) {
            return boost::make_shared<corvex::http_failure>(inID, inResponse);
        }
        const AssetMeta asset = ReadAssetMeta(*inResponse);
        return asset.mSize == 0 ? result_ptr(corvex::make_message_failure("outSize <= 0"))
                                : corvex::make_any_value(asset);
    };
    return Fetch(request, "HandleGetAssetSize", read);
}

defer_ptr DownloadRequests::GetRangePayload(const Range& inRange) {
    const qelnet::RequestID id = qelnet::RequestID::CreateUnique();
    const Reader read = [id, inRange](const ResponsePtr& inResponse) -> result_ptr {
        if (!inResponse->HasSuccessStatus()) {
            return boost::make_shared<corvex::http_failure>(id, inResponse);
        }
        const result_ptr mismatch = CheckChunk(*inResponse, inRange.mChunk, inRange.mAsset);
        return mismatch ? mismatch : corvex::make_any_value(inResponse->GetPayload());
    };
    return Fetch(MakeRangeRequest(id, mURL, mHeaders, inRange.mChunk),
                 fmt::format("HandleGetRangePayload[{}/{}]", inRange.mChunkIndex, inRange.mChunkCount), read);
}

defer_ptr DownloadRequests::RunWithToken(corvex::DeferredSemaphore& ioSemaphore,
                                         const boost::function<result_ptr()>& inJob) {
    defer_ptr job = ioSemaphore.run(inJob);
    std::unique_lock lock(mMutex);
    if (mAbandoned) {
        lock.unlock();
        job->cancel();
    } else {
        mTokenWaiters.push_back(job);
    }
    return job;
}

void DownloadRequests::Abandon() {
    std::unique_lock lock(mMutex);
    mAbandoned = true;
    const auto jobs = std::make_shared<const Jobs>(std::exchange(mTokenWaiters, {}), std::exchange(mUnanswered, {}));
    lock.unlock();

    // Failing a job runs its chain, and a download of small chunks may have tens of thousands of them: work that the
    // caller, perhaps the host's main thread, must not wait for. Nothing more leaves meanwhile, as mAbandoned holds.
    if (!qelcore::threads::GetIOBoundExecutor()->Post([self = shared_from_this(), jobs] { self->Fail(*jobs); })) {
        Fail(*jobs);
    }
}

void DownloadRequests::Fail(const Jobs& inJobs) const {
    for (const auto& waiter : inJobs.mTokenWaiters) {
        if (const defer_ptr job = waiter.lock()) {
            job->cancel();
        }
    }
    for (const auto& [id, response] : inJobs.mUnanswered) {
        mProcessor->TryToCancelRequest(id);
        QEL_TRACE(kDownloadCourse, kDownloadTrace, fmt::format("TryToCancelRequest: {}\n", id.AsUTF8String()));
        // Frees the token now, even if the request is sitting out the wait before a retry.
        response->cancel();
    }
}

defer_ptr DownloadRequests::Fetch(const qelnet::Request& inRequest, std::string inLabel, Reader inReader) {
    auto response = boost::make_shared<corvex::defer>();
    response->addCallbacks("read", [id = inRequest.mID, label = std::move(inLabel),
                                    reader = std::move(inReader)](const result_ptr& inResult) {
        const auto& answer = boost::any_cast<const ResponsePtr&>(corvex::content_of(inResult));
        TraceResponse(label, id, *answer);
        try {
            return reader(answer);
        } catch (const std::exception& exception) {
            QEL_TRACE(
                kDownloadError, kDownloadTrace,
                fmt::format("{}: Unexpected error: {}, requestUID: {}\n", label, exception.what(), id.AsUTF8String()));
            throw;
        }
    });

    std::unique_lock lock(mMutex);
    if (mAbandoned) {
        lock.unlock();
        response->cancel();
    } else {
        mUnanswered.emplace(inRequest.mID, response);
        lock.unlock();
        doGET(inRequest, 1);
    }
    return response;
}

void DownloadRequests::doGET(const qelnet::Request& inRequest, std::uint32_t inRetries) {
    if (IsAbandoned()) {
        return;
    }
    const auto completion = [self = shared_from_this(), inRequest, inRetries](const auto&,
                                                                              const ResponsePtr& inResponse) {
        self->OnResponse(inRequest, inRetries, inResponse);
    };
    if (!mProcessor->Send(inRequest, completion)) {
        Deliver(inRequest.mID, FailureToResponse(corvex::errcode_failure(kErrorRefused)));
    } else if (IsAbandoned()) {
        // Abandon may have asked before the processor knew the request.
        mProcessor->TryToCancelRequest(inRequest.mID);
    }
}

void DownloadRequests::OnResponse(const qelnet::Request& inRequest, std::uint32_t inRetries,
                                  const ResponsePtr& inResponse) {
    const int status = inResponse->GetStatusCode();
    const bool mayRecover = status == qelnet::kStatusNoAnswer || status / 100 == 5;
    if (!mayRecover || inRetries >= kLastRetryFactor || IsAbandoned()) {
        Deliver(inRequest.mID, inResponse);
        return;
    }
    TraceResponse("doGET", inRequest.mID, *inResponse);
    mProcessor->DispatchTask(
        [self = shared_from_this(), inRequest, inRetries] { self->doGET(inRequest, inRetries * 2); },
        inRetries * kRetryWait);
}

void DownloadRequests::Deliver(const qelnet::RequestID& inID, const ResponsePtr& inResponse) {
    std::unique_lock lock(mMutex);
    const auto entry = mUnanswered.extract(inID);
    lock.unlock();
    if (entry) {
        entry.mapped()->callback(corvex::make_any_value(inResponse));
    }
}

bool DownloadRequests::IsAbandoned() const {
    const std::lock_guard lock(mMutex);
    return mAbandoned;
}

} // namespace qelappsupport::http

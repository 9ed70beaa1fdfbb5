#include <qelappsupport/http/src/DownloadRequests.h>

#include <qelappsupport/corvex/defer_list.h>
#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelappsupport/http/src/DownloadTrace.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Executor.h>
#include <qelnet/Redirect.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace qelappsupport::http {
namespace {

using corvex::defer_ptr;
using corvex::result_ptr;
using qelnet::ResponsePtr;

constexpr int kErrorRefused = 1;

// However few bytes were asked for, a body may be this long, so that the server's error text gets through.
constexpr std::size_t kLongestErrorText = 64 << 10;

// The probe asks for the first byte alone.
constexpr HTTPChunk kProbedRange{.mStartByte = 0, .mEndByte = 0};

std::string FormatRange(const HTTPChunk& inRange) {
    return fmt::format("bytes={}-{}", inRange.mStartByte, inRange.mEndByte);
}

// The floor is shared by this many requests at most, however many tokens a manager has: a share of a byte or two
// would let a server that drips a few bytes a second hold its tokens for good, and no real connection falls to the
// default's share of 32 bytes a second.
constexpr std::uint64_t kMostSharingTheFloor = 32;

// Each request's share of the floor, rounded up, so that the requests of all the tokens together must move the floor.
std::uint32_t GetStallFloorOfEach(std::uint32_t inTokens) {
    const auto floor = static_cast<std::uint64_t>(kDownloadStallFloor.GetCount(1));
    const std::uint64_t sharing = std::clamp<std::uint64_t>(inTokens, 1, kMostSharingTheFloor);
    return static_cast<std::uint32_t>((floor + sharing - 1) / sharing);
}

qelnet::Request MakeRangeRequest(const qelnet::RequestID& inID, const qelnet::URL& inURL, qelnet::Headers inHeaders,
                                 const HTTPChunk& inRange, std::uint32_t inTokens) {
    inHeaders.emplace(kHEADER_RANGE, FormatRange(inRange));
    return {.mID = inID,
            .mURL = inURL,
            .mHeaders = std::move(inHeaders),
            .mConfiguration = {
                .mMaxBodySize = std::max<std::size_t>(inRange.Size(), kLongestErrorText),
                .mStallTimeout = std::chrono::seconds(kDownloadStallSeconds.GetCount(1)),
                .mStallFloor = GetStallFloorOfEach(inTokens),
            }};
}

// What a chunk's request delivers in place of an answer when it gives its token back to wait for another. Only the
// chunk's own turn sees it.
class TurnGivenUp final : public corvex::errcode_failure {
public:
    TurnGivenUp() : errcode_failure(0) {}
};

bool IsTurnGivenUp(const result_ptr& inResult) {
    return dynamic_cast<const TurnGivenUp*>(inResult.get()) != nullptr;
}

// Unless a cancel came first.
void SettleOnce(corvex::defer& ioOutcome, const result_ptr& inResult) {
    try {
        if (inResult->is_failure()) {
            ioOutcome.errback(boost::static_pointer_cast<corvex::failure>(inResult));
        } else {
            ioOutcome.callback(inResult);
        }
    } catch (const corvex::AlreadyCalledError&) {
    }
}

// A chunk may wait for a token many times over; the list keeps only those that still wait.
void PushAndPrune(std::vector<boost::weak_ptr<corvex::defer>>& ioList, const defer_ptr& inDeferred) {
    if (ioList.size() == ioList.capacity()) {
        std::erase_if(ioList, [](const auto& inEntry) { return inEntry.expired(); });
    }
    ioList.push_back(inDeferred);
}

} // namespace

struct DownloadRequests::Chunk {
    Range mRange;
    corvex::callback_func mSave;
    qelnet::RequestID mID = qelnet::RequestID::CreateUnique(); // The same for every attempt.
    defer_ptr mOutcome = boost::make_shared<corvex::defer>();
};

DownloadRequests::DownloadRequests(qelnet::http::RequestProcessorPtr inProcessor, qelnet::URL inURL,
                                   qelnet::Headers inHeaders, std::uint32_t inTokens)
    : mProcessor(std::move(inProcessor)),
      mURL(std::move(inURL)),
      mHeaders(std::move(inHeaders)),
      mTokens(inTokens),
      mRetryPolicy{
          .mSchedule = {.mFirstWait = std::chrono::seconds(2), .mMostRetries = 5},
          // No answer, or one that the server may give otherwise when asked again; but a redirect that leaves http
          // and https stays refused.
          .mMayRecover =
              [](const qelnet::Request& inRequest, const ResponsePtr& inAnswer) {
                  const int status = inAnswer->GetStatusCode();
                  return (status == qelnet::kStatusNoAnswer || status / 100 == 5) &&
                         !IsRedirectToNonHTTP(inRequest.mURL, *inAnswer);
              },
      } {}

defer_ptr DownloadRequests::GetAssetSize(const qelnet::RequestID& inID) {
    qelnet::Request request = MakeRangeRequest(inID, mURL, mHeaders, kProbedRange, mTokens);
    request.mConfiguration.mFollowRedirects = false;
    return Probe(request, 0);
}

defer_ptr DownloadRequests::Probe(const qelnet::Request& inRequest, int inRedirects) {
    const Reader read = [self = shared_from_this(), inRequest,
                         inRedirects](const ResponsePtr& inResponse) -> result_ptr {
        if (inResponse->HasRedirectStatus()) {
            auto next = qelnet::FollowRedirect(qelnet::kProbeRedirects, inRedirects, inRequest,
                                               inResponse->GetStatusCode(), inResponse->GetHeaders());
            auto* request = std::get_if<qelnet::Request>(&next);
            if (!request) {
                throw std::runtime_error(std::get<qelnet::RedirectRefusal>(next) == qelnet::RedirectRefusal::kTooMany
                                             ? kFailureTooManyRedirects
                                             : kFailureNonHTTPRedirect);
            }
            request->mHeaders.emplace(kHEADER_RANGE, FormatRange(kProbedRange));
            return self->Probe(*request, inRedirects + 1);
        }
        // By its status alone: the size is in the head, which an answer cut at the limit keeps.
        if (!inResponse->HasSuccessStatusCode()) {
            return MakeAnswerFailure(inRequest.mID, inResponse);
        }
        const AssetMeta asset = ReadAssetMeta(*inResponse);
        return asset.mSize == 0 ? result_ptr(corvex::make_message_failure("outSize <= 0"))
                                : corvex::make_any_value(asset);
    };
    return Fetch(inRequest, "HandleGetAssetSize", read);
}

defer_ptr DownloadRequests::FetchChunks(const boost::shared_ptr<corvex::DeferredSemaphore>& inSemaphore,
                                        std::vector<HTTPChunk> inChunks, const AssetMeta& inAsset, Save inSave,
                                        const corvex::callback_func& inFeedback) {
    auto allSaved = boost::make_shared<corvex::defer>();
    const auto unsaved = static_cast<std::size_t>(std::ranges::count(inChunks, false, &HTTPChunk::mComplete));
    std::unique_lock lock(mMutex);
    if (mAbandoned) {
        lock.unlock();
        allSaved->cancel();
        return allSaved;
    }
    mSemaphore = inSemaphore;
    mChunks = std::move(inChunks);
    mAsset = inAsset;
    mSave = std::move(inSave);
    mFeedback = inFeedback;
    mAllSaved = allSaved;
    mUnsaved = unsaved;
    lock.unlock();

    if (unsaved == 0) {
        allSaved->callback(corvex::make_any_value());
    } else {
        QueueTheRest();
    }
    return allSaved;
}

void DownloadRequests::QueueTheRest() {
    const std::weak_ptr<DownloadRequests> weak = shared_from_this();
    const defer_ptr place = mSemaphore->acquire_series([weak](corvex::token& ioToken) {
        if (const auto self = weak.lock()) {
            self->TakeTurn(ioToken);
        }
    });
    std::unique_lock lock(mMutex);
    if (mAbandoned) {
        lock.unlock();
        place->cancel();
    } else {
        mPlace = place;
    }
}

void DownloadRequests::TakeTurn(corvex::token& ioToken) {
    std::unique_lock lock(mMutex);
    while (mNext < mChunks.size() && mChunks[mNext].mComplete) {
        ++mNext;
    }
    if (mAbandoned || mNext == mChunks.size()) {
        return;
    }
    if (mHolding != Holding::kNone) {
        mHolding = Holding::kOutOfTheQueue;
        return;
    }
    const std::size_t index = mNext++;
    const auto chunk = std::make_shared<Chunk>(Chunk{
        .mRange = {mChunks[index], index, mChunks.size(), mAsset},
        .mSave = [save = mSave,
                  index](const result_ptr& inBody) { return save(index, corvex::value_of<qelnet::Payload>(inBody)); },
    });
    const defer_ptr allSaved = mAllSaved;
    const corvex::callback_func feedback = mFeedback;
    lock.unlock();

    Track(chunk, allSaved, feedback);
    SettleWhenDone(
        chunk, std::move(ioToken).run([self = shared_from_this(), chunk] { return self->SendWithToken(chunk, 1); }));
}

void DownloadRequests::Track(const std::shared_ptr<Chunk>& inChunk, const defer_ptr& inAllSaved,
                             const corvex::callback_func& inFeedback) {
    const corvex::callback_func count =
        [self = shared_from_this(), inAllSaved,
         index = static_cast<std::uint32_t>(inChunk->mRange.mChunkIndex)](const result_ptr& inResult) {
            if (inResult->is_failure()) {
                SettleOnce(*inAllSaved, boost::make_shared<corvex::FirstError>(inResult, index));
                return inResult;
            }
            std::unique_lock lock(self->mMutex);
            const bool isLast = --self->mUnsaved == 0;
            lock.unlock();
            if (isLast) {
                SettleOnce(*inAllSaved, corvex::make_any_value());
            }
            return inResult;
        };
    inChunk->mOutcome->addCallbacks("feedback", inFeedback)->addCallbacks("defer_list", count, count);
}

void DownloadRequests::Queue(const std::shared_ptr<Chunk>& inChunk, int inRetry) {
    if (IsAbandoned()) {
        inChunk->mOutcome->cancel();
        return;
    }
    const auto self = shared_from_this();
    const defer_ptr turn = mSemaphore->run([self, inChunk, inRetry] { return self->SendWithToken(inChunk, inRetry); });
    std::unique_lock lock(mMutex);
    if (mAbandoned) {
        lock.unlock();
        turn->cancel();
    } else {
        PushAndPrune(mTokenWaiters, turn);
        lock.unlock();
    }
    SettleWhenDone(inChunk, turn);
}

void DownloadRequests::SettleWhenDone(const std::shared_ptr<Chunk>& inChunk, const defer_ptr& inTurn) const {
    const corvex::callback_func settle = [outcome = inChunk->mOutcome](const result_ptr& inResult) {
        if (!IsTurnGivenUp(inResult)) {
            SettleOnce(*outcome, inResult);
        }
        return inResult;
    };
    inTurn->addCallbacks("settle", settle, settle);
}

result_ptr DownloadRequests::SendWithToken(const std::shared_ptr<Chunk>& inChunk, int inRetry) {
    return GetRangePayload(inChunk, inRetry)->addCallbacks("savechunk", inChunk->mSave);
}

defer_ptr DownloadRequests::GetRangePayload(const std::shared_ptr<Chunk>& inChunk, int inRetry) {
    const Range& range = inChunk->mRange;
    const Reader read = [id = inChunk->mID, range, url = mURL](const ResponsePtr& inResponse) -> result_ptr {
        if (IsRedirectToNonHTTP(url, *inResponse)) {
            throw std::runtime_error(kFailureNonHTTPRedirect);
        }
        // By its status alone, so that the check below names an answer that is longer than the chunk.
        if (!inResponse->HasSuccessStatusCode()) {
            return MakeAnswerFailure(id, inResponse);
        }
        const result_ptr mismatch = CheckChunk(*inResponse, range.mChunk, range.mAsset);
        return mismatch ? mismatch : corvex::make_any_value(inResponse->GetPayload());
    };
    return Fetch(MakeRangeRequest(inChunk->mID, mURL, mHeaders, range.mChunk, mTokens),
                 fmt::format("HandleGetRangePayload[{}/{}]", range.mChunkIndex, range.mChunkCount), read, inRetry,
                 inChunk);
}

void DownloadRequests::Abandon() {
    // First, so that no wait ends by sending again; one that begins later is withdrawn as it begins.
    std::vector<qelnet::http::RetryEngine::Task> withdrawn = mRetries.Close();
    std::unique_lock lock(mMutex);
    mAbandoned = true;
    const auto jobs = std::make_shared<const Jobs>(std::exchange(mTokenWaiters, {}), std::exchange(mUnanswered, {}),
                                                   std::move(withdrawn), std::exchange(mPlace, nullptr),
                                                   std::exchange(mAllSaved, nullptr));
    // What is left of the plan, and the stream that its steps hold, go at once.
    mChunks = {};
    mSave = nullptr;
    mFeedback.clear();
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
        Withdraw(id);
        response->cancel(); // That gives a chunk's token back.
    }
    for (const auto& ending : inJobs.mWithdrawnWaits) {
        ending();
    }
    if (inJobs.mPlace) {
        inJobs.mPlace->cancel();
    }
    if (inJobs.mAllSaved) {
        SettleOnce(*inJobs.mAllSaved, corvex::make_message_failure("cancel"));
    }
}

void DownloadRequests::Withdraw(const qelnet::RequestID& inID) const {
    mProcessor->TryToCancelRequest(inID);
    QEL_TRACE(kDownloadCourse, kDownloadTrace, fmt::format("TryToCancelRequest: {}\n", inID.AsUTF8String()));
}

defer_ptr DownloadRequests::Fetch(const qelnet::Request& inRequest, std::string inLabel, Reader inReader, int inRetry,
                                  const std::shared_ptr<Chunk>& inChunk) {
    auto response = boost::make_shared<corvex::defer>();
    response->addCallbacks("read", [id = inRequest.mID, label = std::move(inLabel),
                                    reader = std::move(inReader)](const result_ptr& inResult) {
        const ResponsePtr& answer = corvex::value_of<ResponsePtr>(inResult);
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
        doGET(inRequest, inRetry, inChunk);
    }
    return response;
}

void DownloadRequests::doGET(const qelnet::Request& inRequest, int inRetry, const std::shared_ptr<Chunk>& inChunk) {
    if (IsAbandoned()) {
        return;
    }
    const auto completion = [self = shared_from_this(), inRequest, inRetry, inChunk](const auto&,
                                                                                     const ResponsePtr& inResponse) {
        self->OnResponse(inRequest, inRetry, inChunk, inResponse);
    };
    if (!mProcessor->Send(inRequest, completion)) {
        Deliver(inRequest.mID, FailureToResponse(corvex::errcode_failure(kErrorRefused)));
    } else if (IsAbandoned()) {
        // Abandon may have asked before the processor knew the request.
        mProcessor->TryToCancelRequest(inRequest.mID);
    }
}

void DownloadRequests::OnResponse(const qelnet::Request& inRequest, int inRetry, const std::shared_ptr<Chunk>& inChunk,
                                  const ResponsePtr& inResponse) {
    // Asked once, since the stream holds back on the answer whether or not a retry remains.
    const bool mayRecover = mRetryPolicy.mMayRecover(inRequest, inResponse);
    NoteAnswer(mayRecover);
    const auto wait = mayRecover ? mRetryPolicy.mSchedule.WaitBefore(inRetry) : std::nullopt;
    if (!wait || IsAbandoned()) {
        Deliver(inRequest.mID, inResponse);
        return;
    }
    TraceResponse("doGET", inRequest.mID, *inResponse);
    const auto self = shared_from_this();
    if (!inChunk) {
        // Its deferred stays among the unanswered, where Abandon fails it, so a withdrawn wait has nothing to end.
        mRetries.Wait(inRequest.mID, *wait,
                      [self, inRequest, inRetry] { self->doGET(inRequest, inRetry + 1, nullptr); }, {});
        return;
    }
    if (!StepAside(inChunk)) {
        return;
    }
    // Then it waits for a token again, behind all that asked for one meanwhile.
    mRetries.Wait(
        inChunk->mID, *wait, [self, inChunk, inRetry] { self->Queue(inChunk, inRetry + 1); },
        [self, inChunk] {
            self->Withdraw(inChunk->mID);
            inChunk->mOutcome->cancel();
        });
}

bool DownloadRequests::StepAside(const std::shared_ptr<Chunk>& inChunk) {
    std::unique_lock lock(mMutex);
    const auto entry = mUnanswered.extract(inChunk->mID);
    lock.unlock();
    if (entry) {
        entry.mapped()->errback(boost::make_shared<TurnGivenUp>());
    }
    return !entry.empty();
}

void DownloadRequests::NoteAnswer(bool inMayRecover) {
    std::unique_lock lock(mMutex);
    if (inMayRecover) {
        mHolding = std::max(mHolding, Holding::kInTheQueue);
        return;
    }
    if (std::exchange(mHolding, Holding::kNone) == Holding::kOutOfTheQueue) {
        lock.unlock();
        QueueTheRest();
    }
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

// The HTTP requests of one started stream, as deferreds, and the one switch that stops them all.
//
// A request that gets no answer or a 5xx is sent again, up to five times, after waits that double from two seconds
// (mRetryPolicy). A chunk sits out such a wait without a token, and meanwhile the stream's chunks that were not sent
// yet let other streams go first: one server that stalls keeps the tokens of a manager for one stall at most. A chunk
// redirected to something other than an http or https URL fails at once. Thread-safe. The deferreds fire on a pool
// thread, or at once for a request that is refused or abandoned.
#pragma once

#include <qelappsupport/corvex/defer_semaphore.h>
#include <qelappsupport/http/src/DownloadAnswers.h>
#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelnet/http/RequestProcessor.h>
#include <qelnet/http/RetryEngine.h>

#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelappsupport::http {

class DownloadRequests : public std::enable_shared_from_this<DownloadRequests> {
public:
    struct Range {
        HTTPChunk mChunk;
        std::size_t mChunkIndex;
        std::size_t mChunkCount;
        AssetMeta mAsset;
    };

    // inTokens: how many requests the manager lets run at once; they share the stall floor.
    DownloadRequests(qelnet::http::RequestProcessorPtr inProcessor, qelnet::URL inURL, qelnet::Headers inHeaders,
                     std::uint32_t inTokens);

    // Probes the first byte and delivers an AssetMeta. It follows redirects itself, by qelnet::kProbeRedirects, each
    // hop a request of its own with the range and none of the caller's headers; any 3xx counts as one.
    corvex::defer_ptr GetAssetSize(const qelnet::RequestID& inID);

    // Writes the bytes of the chunk of that index, and delivers the outcome.
    using Save = std::function<corvex::result_ptr(std::size_t inChunkIndex, const qelnet::Payload& inBody)>;

    // Fetches the chunks that are not complete, in file order, each with a token of the semaphore, and hands exactly
    // its bytes to inSave, then runs inFeedback. The token is kept until inSave returns, or bodies would pile up in
    // front of a slow disk. The chunks that were not sent yet keep one place in the semaphore's queue, and a chunk's
    // request and chain are made only once it has a token: a chunk that waits costs no more than its entry in inChunks.
    // Delivers an empty value once every chunk is saved, or a corvex::FirstError with the first chunk that failed. Once
    // for each object.
    corvex::defer_ptr FetchChunks(const boost::shared_ptr<corvex::DeferredSemaphore>& inSemaphore,
                                  std::vector<HTTPChunk> inChunks, const AssetMeta& inAsset, Save inSave,
                                  const corvex::callback_func& inFeedback);

    // Fails with "cancel" all that waits, is in flight or is to be retried, on a pool thread soon after, and all that
    // is asked for later at once. Sends nothing more. Each request in flight or waiting to be sent again is withdrawn
    // from the processor and traced "TryToCancelRequest: " once; chunks that wait for a token or are held back are not.
    void Abandon();

private:
    using Reader = std::function<corvex::result_ptr(const qelnet::ResponsePtr&)>;
    struct Chunk;

    // What Abandon takes over, to fail.
    struct Jobs {
        std::vector<boost::weak_ptr<corvex::defer>> mTokenWaiters;
        std::map<qelnet::RequestID, corvex::defer_ptr> mUnanswered;
        std::vector<qelnet::http::RetryEngine::Task> mWithdrawnWaits;
        corvex::defer_ptr mPlace;
        corvex::defer_ptr mAllSaved;
    };

    void Fail(const Jobs& inJobs) const;
    // Asks the processor to end the request, and traces that.
    void Withdraw(const qelnet::RequestID& inID) const;

    // Sends one hop of the probe, the request that inRedirects redirects led to.
    corvex::defer_ptr Probe(const qelnet::Request& inRequest, int inRedirects);

    // Queues the chunks that were not sent yet for a token, in their one place.
    void QueueTheRest();

    // Sends the next chunk that was not sent yet with the token, unless the stream holds back; else leaves the token.
    void TakeTurn(corvex::token& ioToken);

    // Counts the chunk's outcome towards all.
    void Track(const std::shared_ptr<Chunk>& inChunk, const corvex::defer_ptr& inAllSaved,
               const corvex::callback_func& inFeedback);

    // Waits for a token, then sends the chunk's request again.
    void Queue(const std::shared_ptr<Chunk>& inChunk, int inRetry);

    // Delivers the chunk's outcome once its token is given back.
    void SettleWhenDone(const std::shared_ptr<Chunk>& inChunk, const corvex::defer_ptr& inTurn) const;

    corvex::result_ptr SendWithToken(const std::shared_ptr<Chunk>& inChunk, int inRetry);
    corvex::defer_ptr GetRangePayload(const std::shared_ptr<Chunk>& inChunk, int inRetry);

    // Sends the request, traces its final response under the label, and delivers what the reader makes of it. The
    // chunk, if there is one, waits for its token again before each retry.
    corvex::defer_ptr Fetch(const qelnet::Request& inRequest, std::string inLabel, Reader inReader, int inRetry = 1,
                            const std::shared_ptr<Chunk>& inChunk = {});

    // inRetry counts the attempts from 1: it is the number of the retry that an answer worth retrying would bring.
    void doGET(const qelnet::Request& inRequest, int inRetry, const std::shared_ptr<Chunk>& inChunk);
    void OnResponse(const qelnet::Request& inRequest, int inRetry, const std::shared_ptr<Chunk>& inChunk,
                    const qelnet::ResponsePtr& inResponse);

    // Gives the chunk's token back before its request waits to be sent again. False if it was abandoned.
    bool StepAside(const std::shared_ptr<Chunk>& inChunk);

    // An answer that may come right if asked again holds the chunks back that were not sent yet; any other lets them
    // go.
    void NoteAnswer(bool inMayRecover);

    void Deliver(const qelnet::RequestID& inID, const qelnet::ResponsePtr& inResponse);
    bool IsAbandoned() const;

    const qelnet::http::RequestProcessorPtr mProcessor;
    const qelnet::URL mURL;
    const qelnet::Headers mHeaders;
    const std::uint32_t mTokens;
    const qelnet::http::RetryPolicy<qelnet::Request> mRetryPolicy;
    // The chunks and the probe that sit out a wait before they are sent again. A probe waits among mUnanswered too.
    qelnet::http::RetryEngine mRetries{*mProcessor};

    mutable std::mutex mMutex; // Guards all below. Nothing is called under it.
    bool mAbandoned = false;
    std::map<qelnet::RequestID, corvex::defer_ptr> mUnanswered; // Whoever takes one out fires it.
    std::vector<boost::weak_ptr<corvex::defer>> mTokenWaiters;
    // While the latest answer may come right if asked again, the chunks that were not sent yet are held back: their
    // place stays in the semaphore's queue until its turn comes, then leaves it, and joins it again at the back once an
    // answer no longer holds them.
    enum class Holding { kNone, kInTheQueue, kOutOfTheQueue };
    Holding mHolding = Holding::kNone;

    // The chunks, from FetchChunks on.
    boost::shared_ptr<corvex::DeferredSemaphore> mSemaphore;
    std::vector<HTTPChunk> mChunks;
    AssetMeta mAsset;
    Save mSave;
    corvex::callback_func mFeedback;
    corvex::defer_ptr mAllSaved;
    std::size_t mNext = 0;    // No chunk before it waits to be sent for the first time.
    std::size_t mUnsaved = 0; // Of all that were not complete.
    corvex::defer_ptr mPlace; // The rest's place in the semaphore's queue.
};

} // namespace qelappsupport::http

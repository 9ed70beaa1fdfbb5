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

    // Fetches the chunk with a token of the semaphore, and hands exactly its bytes, as a qelnet::Payload, to inSave,
    // whose outcome the returned deferred delivers. The token is kept until inSave returns, or bodies would pile up in
    // front of a slow disk.
    corvex::defer_ptr FetchChunk(const boost::shared_ptr<corvex::DeferredSemaphore>& inSemaphore, const Range& inRange,
                                 const corvex::callback_func& inSave);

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
        std::vector<std::shared_ptr<Chunk>> mHeldBack;
    };

    void Fail(const Jobs& inJobs) const;
    // Asks the processor to end the request, and traces that.
    void Withdraw(const qelnet::RequestID& inID) const;

    // Sends one hop of the probe, the request that inRedirects redirects led to.
    corvex::defer_ptr Probe(const qelnet::Request& inRequest, int inRedirects);

    // Waits for a token, then sends the chunk's request. Each attempt waits anew.
    void Queue(const std::shared_ptr<Chunk>& inChunk, int inRetry);

    // While the stream holds back, a chunk that was never sent gives its token up at once.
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
    bool mIsHoldingBack = false;
    std::vector<std::shared_ptr<Chunk>> mHeldBack; // Never sent; when let go, they wait for a token again.
};

} // namespace qelappsupport::http

// The HTTP requests of one started stream, as deferreds, and the one switch that stops them all.
//
// A request that gets no answer or a 5xx is sent again, up to five times, after waits that double from two seconds.
// Thread-safe. The deferreds fire on a pool thread, or at once for a request that is refused or abandoned.
#pragma once

#include <qelappsupport/corvex/defer_semaphore.h>
#include <qelappsupport/http/src/DownloadAnswers.h>
#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelnet/http/RequestProcessor.h>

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

    DownloadRequests(qelnet::http::RequestProcessorPtr inProcessor, qelnet::URL inURL, qelnet::Headers inHeaders);

    // Probes the first byte, through three redirects at most, and delivers an AssetMeta.
    corvex::defer_ptr GetAssetSize(const qelnet::RequestID& inID);

    // Delivers exactly the chunk's bytes, as a qelnet::Payload.
    corvex::defer_ptr GetRangePayload(const Range& inRange);

    // The semaphore's `run`, whose wait for a token Abandon ends.
    corvex::defer_ptr RunWithToken(corvex::DeferredSemaphore& ioSemaphore,
                                   const boost::function<corvex::result_ptr()>& inJob);

    // Fails with "cancel" all that waits, is in flight or is to be retried, on a pool thread soon after, and all that
    // is asked for later at once. Sends nothing more.
    void Abandon();

private:
    using Reader = std::function<corvex::result_ptr(const qelnet::ResponsePtr&)>;

    // What Abandon takes over, to fail.
    struct Jobs {
        std::vector<boost::weak_ptr<corvex::defer>> mTokenWaiters;
        std::map<qelnet::RequestID, corvex::defer_ptr> mUnanswered;
    };

    void Fail(const Jobs& inJobs) const;

    corvex::defer_ptr Probe(const qelnet::RequestID& inID, const qelnet::URL& inURL, qelnet::Headers inHeaders,
                            int inRedirects);

    // Sends the request, traces its final response under the label, and delivers what the reader makes of it.
    corvex::defer_ptr Fetch(const qelnet::Request& inRequest, std::string inLabel, Reader inReader);

    void doGET(const qelnet::Request& inRequest, std::uint32_t inRetries);
    void OnResponse(const qelnet::Request& inRequest, std::uint32_t inRetries, const qelnet::ResponsePtr& inResponse);
    void Deliver(const qelnet::RequestID& inID, const qelnet::ResponsePtr& inResponse);
    bool IsAbandoned() const;

    const qelnet::http::RequestProcessorPtr mProcessor;
    const qelnet::URL mURL;
    const qelnet::Headers mHeaders;

    mutable std::mutex mMutex; // Guards all below. Nothing is called under it.
    bool mAbandoned = false;
    std::map<qelnet::RequestID, corvex::defer_ptr> mUnanswered; // Whoever takes one out fires it.
    std::vector<boost::weak_ptr<corvex::defer>> mTokenWaiters;
};

} // namespace qelappsupport::http

// One accepted request on its way through libcurl: its options, its redirects, its body and its completion.
#pragma once

#include <qelcore/threads/Executor.h>
#include <qelnet/Request.h>
#include <qelnet/src/Curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qelnet {

class BodyStream;
class Transport;

// Belongs to the transfer thread from Prepare to Complete. The host's functions are neither called nor destroyed there.
class Transfer {
public:
    // The request has been checked. An empty inAuthorityFile stands for the system's authorities.
    Transfer(Request inRequest, CompletionFunction inCompletion, std::string inAuthorityFile,
             qelcore::threads::AsyncExecutorPtr inExecutor, Transport& ioTransport);

    const RequestID& GetID() const { return mRequest.mID; }
    CURL* GetHandle() const { return mHandle.get(); }
    static Transfer& FromHandle(CURL* inHandle);

    // Sets a blank handle up for the current URL. Anything but CURLE_OK is for Conclude.
    CURLcode Prepare(CurlHandle inHandle);
    CurlHandle ReleaseHandle() { return std::move(mHandle); }

    // Reads the outcome of the handle, which has left the multi handle. Null if the server redirected the request,
    // which is then to be prepared and run again.
    ResponsePtr Conclude(CURLcode inResult);

    // Drops undelivered data and gives the response of a cancelled request.
    ResponsePtr Cancel();

    // Gives the transfer, whose handle has left the multi handle, to the task that calls its completion. The task is
    // added to ioBatch, unless it must queue behind streamed data.
    static void Complete(std::shared_ptr<Transfer> inTransfer, ResponsePtr inResponse,
                         std::vector<qelcore::threads::Task>& ioBatch);

private:
    // What is known about the answer to the current URL.
    struct Answer {
        int mStatus = 0;
        Headers mHeaders;
        std::size_t mBodyLimit = 0;
        std::shared_ptr<qelcore::allocator::RecycledMemory> mBody;
        std::size_t mReserved = 0; // What the body has room for.
        bool mIsUnderDefaultLimit = false;
        bool mIsBodyTooLarge = false;
    };

    bool BuildHeaderList();
    static std::size_t OnBytes(char* inBytes, std::size_t, std::size_t inSize, void* inTransfer) noexcept;
    std::size_t Receive(std::string_view inBytes);
    bool Buffer(std::string_view inBytes);
    void ReadHead();
    void BeginBody();
    ResponsePtr ReadOutcome(CURLcode inResult);
    bool IsRedirected() const;
    Error Classify(CURLcode inResult) const;
    ResponsePtr MakeResponse(int inStatus, Error inError, Headers inHeaders = {}, Payload inPayload = {}) const;
    void CallCompletion(const ResponsePtr& inResponse) const;

    Request mRequest; // Rewritten by each redirect.
    const CompletionFunction mCompletion;
    const std::string mAuthorityFile;
    const qelcore::threads::AsyncExecutorPtr mExecutor;
    Transport& mTransport;
    const qelcore::threads::TimePoint mStart = qelcore::threads::Now();

    CurlList mHeaderList;
    CurlHandle mHandle;
    CURLcode mResult = CURLE_OK;
    int mRedirects = 0;
    Answer mAnswer;
    std::shared_ptr<BodyStream> mStream;
};

} // namespace qelnet

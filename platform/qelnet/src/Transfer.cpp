#include <qelnet/src/Transfer.h>

#include <qelcore/debug/Trace.h>
#include <qelnet/Redirect.h>
#include <qelnet/src/BodyStream.h>
#include <qelnet/src/HeaderRules.h>

#include <fmt/core.h>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

namespace qelnet {
namespace {

// Large bodies arrive twice as fast through the large buffer, but allocating it is a good part of a small request.
constexpr std::size_t kSmallReceiveBuffer = 16 << 10;
constexpr std::size_t kLargeReceiveBuffer = 512 << 10;

// Over TLS, libcurl allocates a send buffer for each request, even for the head alone. Freeing one of the default size
// makes the C library consolidate and trim the heap, which the next request has to grow again.
constexpr long kSmallSendBuffer = 16 << 10;

using qelcore::allocator::RecycledMemory;

// A redirect's body is read only to keep the connection.
constexpr std::size_t kMaxRedirectBodySize = 64 << 10;

// An announced size is only a claim; beyond this the buffer grows as the bytes come.
constexpr std::uint64_t kMaxReservation = 64 << 20;

// Where a body of unknown length under the default limit stops doubling and takes room for the whole limit.
constexpr std::size_t kLeapUnderDefault = 256 << 10;

// Sets options and remembers the first failure, so that none of the safeguards can be missing unnoticed.
class Options {
public:
    explicit Options(CURL* inHandle) : mHandle(inHandle) {}

    template <typename Value>
    void Set(CURLoption inOption, Value inValue) {
        if (mResult == CURLE_OK) {
            mResult = curl_easy_setopt(mHandle, inOption, inValue);
        }
    }

    CURLcode GetResult() const { return mResult; }

private:
    CURL* const mHandle;
    CURLcode mResult = CURLE_OK;
};

template <typename Value>
Value GetInfo(CURL* inHandle, CURLINFO inWhat) {
    Value value{};
    curl_easy_getinfo(inHandle, inWhat, &value);
    return value;
}

std::string_view Trim(std::string_view inText) {
    constexpr std::string_view kBlanks = " \t\r\n";
    inText.remove_prefix(std::min(inText.find_first_not_of(kBlanks), inText.size()));
    return inText.substr(0, inText.find_last_not_of(kBlanks) + 1);
}

bool CarriesBody(Method inMethod) {
    return inMethod == Method::kPut || inMethod == Method::kPost || inMethod == Method::kPatch;
}

// A head that does not fit stalls libcurl 7.88. Half of the buffer is left for the lines that libcurl adds.
bool HeadFitsSmallSendBuffer(const Request& inRequest) {
    std::size_t size = inRequest.mURL.size();
    for (const auto& [name, value] : inRequest.mHeaders) {
        size += name.size() + value.size() + sizeof(": \r\n");
    }
    return size < kSmallSendBuffer / 2;
}

void SetMethod(Options& ioOptions, const Request& inRequest) {
    ioOptions.Set(CURLOPT_NOBODY, long{inRequest.mMethod == Method::kHead});
    ioOptions.Set(CURLOPT_CUSTOMREQUEST, GetMethodName(inRequest.mMethod).data());
    if (CarriesBody(inRequest.mMethod)) {
        const std::string_view body = GetBytes(inRequest.mBody);
        ioOptions.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        ioOptions.Set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    } else if (HeadFitsSmallSendBuffer(inRequest)) {
        ioOptions.Set(CURLOPT_UPLOAD_BUFFERSIZE, kSmallSendBuffer);
    }
}

long GetReceiveBufferSize(const Request& inRequest) {
    const bool isDownload = inRequest.mDataReady || inRequest.mConfiguration.mMaxBodySize > kLargeReceiveBuffer;
    return static_cast<long>(isDownload ? kLargeReceiveBuffer : kSmallReceiveBuffer);
}

void SetConnection(Options& ioOptions, const Configuration& inConfiguration) {
    ioOptions.Set(CURLOPT_NOSIGNAL, 1L);
    ioOptions.Set(CURLOPT_QUICK_EXIT, 1L); // Or a cancel would wait for a name lookup, and all transfers with it.
    ioOptions.Set(CURLOPT_FRESH_CONNECT, long{!inConfiguration.mMayRepeat});
    ioOptions.Set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(inConfiguration.mConnectTimeout.count()));
    ioOptions.Set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max(inConfiguration.mStallFloor, 1U)));
    ioOptions.Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(inConfiguration.mStallTimeout.count()));
}

void SetSecurity(Options& ioOptions, const std::string& inAuthorityFile) {
    ioOptions.Set(CURLOPT_PROTOCOLS_STR, "http,https");
    ioOptions.Set(CURLOPT_SSL_VERIFYPEER, 1L);
    ioOptions.Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!inAuthorityFile.empty()) {
        ioOptions.Set(CURLOPT_CAINFO, inAuthorityFile.c_str());
    }
    // With a folder of authorities beside the file, libcurl would parse the file anew for every connection.
    if (!inAuthorityFile.empty() || curl_version_info(CURLVERSION_NOW)->cainfo) {
        ioOptions.Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
}

} // namespace

Transfer::Transfer(Request inRequest, CompletionFunction inCompletion, std::string inAuthorityFile,
                   qelcore::threads::AsyncExecutorPtr inExecutor, Transport& ioTransport)
    : mRequest(std::move(inRequest)),
      mCompletion(std::move(inCompletion)),
      mAuthorityFile(std::move(inAuthorityFile)),
      mExecutor(mRequest.mDataReady ? qelcore::threads::CreateSubExecutor(inExecutor) : std::move(inExecutor)),
      mTransport(ioTransport) {}

Transfer& Transfer::FromHandle(CURL* inHandle) {
    return *static_cast<Transfer*>(GetInfo<void*>(inHandle, CURLINFO_PRIVATE));
}

CURLcode Transfer::Prepare(CurlHandle inHandle) {
    mAnswer = {};
    mHandle = std::move(inHandle);
    if (!mHandle || !BuildHeaderList()) {
        return CURLE_OUT_OF_MEMORY;
    }
    Options options(mHandle.get());
    options.Set(CURLOPT_PRIVATE, this);
    options.Set(CURLOPT_WRITEDATA, this);
    options.Set(CURLOPT_WRITEFUNCTION, &Transfer::OnBytes);
    options.Set(CURLOPT_URL, mRequest.mURL.c_str());
    options.Set(CURLOPT_USERAGENT, "qelnet");
    options.Set(CURLOPT_HTTPHEADER, mHeaderList.get());
    options.Set(CURLOPT_BUFFERSIZE, GetReceiveBufferSize(mRequest));
    SetMethod(options, mRequest);
    SetConnection(options, mRequest.mConfiguration);
    SetSecurity(options, mAuthorityFile);
    return options.GetResult();
}

// To libcurl "Name;" is a header with an empty value, and "Name:" switches one of its own off.
bool Transfer::BuildHeaderList() {
    std::vector<std::string> lines{"Expect:"};
    if (!HasHeader(mRequest.mHeaders, kHEADER_CONTENT_TYPE)) {
        lines.emplace_back("Content-Type:");
    }
    for (const auto& [name, value] : mRequest.mHeaders) {
        lines.push_back(name.ToString().append(Trim(value).empty() ? ";" : ": ").append(Trim(value)));
    }

    mHeaderList.reset(curl_slist_append(nullptr, lines.front().c_str()));
    return mHeaderList && std::all_of(lines.begin() + 1, lines.end(), [&](const std::string& inLine) {
               return curl_slist_append(mHeaderList.get(), inLine.c_str()) != nullptr;
           });
}

std::size_t Transfer::OnBytes(char* inBytes, std::size_t, std::size_t inSize, void* inTransfer) noexcept {
    try {
        return static_cast<Transfer*>(inTransfer)->Receive({inBytes, inSize});
    } catch (const std::exception&) {
        return CURL_WRITEFUNC_ERROR;
    }
}

std::size_t Transfer::Receive(std::string_view inBytes) {
    if (!mStream && !mAnswer.mBody) {
        BeginBody();
    }
    if (mStream) {
        return mStream->Offer(inBytes) ? inBytes.size() : CURL_WRITEFUNC_PAUSE;
    }
    mAnswer.mIsBodyTooLarge = mAnswer.mIsBodyTooLarge || !Buffer(inBytes);
    return mAnswer.mIsBodyTooLarge ? CURL_WRITEFUNC_ERROR : inBytes.size();
}

// Doubling alone would reserve up to twice the limit, and copy as much as the limit at its last step. Once the body
// has room for a quarter of the limit, it takes room for the whole limit instead, so a body never costs much more than
// its limit: the pages that its bytes have not reached are not touched. A body under the default limit takes it once it
// has room for kLeapUnderDefault: the C library keeps in the heap, in memory, the buffers of some MiB that a body
// outgrows, and many such bodies at once would cost about half as much again as their bytes.
bool Transfer::Buffer(std::string_view inBytes) {
    RecycledMemory& body = *mAnswer.mBody;
    if (inBytes.size() > mAnswer.mBodyLimit - body.size()) {
        return false;
    }
    if (const std::size_t needed = body.size() + inBytes.size(); needed > mAnswer.mReserved) {
        const std::size_t doubled = std::max(needed, 2 * mAnswer.mReserved);
        const std::size_t leap = mAnswer.mIsUnderDefaultLimit ? kLeapUnderDefault : mAnswer.mBodyLimit / 4;
        mAnswer.mReserved = mAnswer.mReserved >= leap ? mAnswer.mBodyLimit : std::min(doubled, mAnswer.mBodyLimit);
        body.Reserve(mAnswer.mReserved);
    }
    body.Append(inBytes);
    return true;
}

void Transfer::ReadHead() {
    if (mAnswer.mStatus != 0) {
        return;
    }
    mAnswer.mStatus = static_cast<int>(GetInfo<long>(GetHandle(), CURLINFO_RESPONSE_CODE));
    for (curl_header* header = nullptr; (header = curl_easy_nextheader(GetHandle(), CURLH_HEADER, -1, header));) {
        mAnswer.mHeaders.emplace(ToCanonicalName(header->name), Trim(header->value));
    }
}

// Decides where the body goes.
void Transfer::BeginBody() {
    ReadHead();
    const auto announced = GetInfo<curl_off_t>(GetHandle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T);
    const auto size = announced < 0 ? std::nullopt : std::optional<std::uint64_t>(announced);

    if (mRequest.mDataReady && mAnswer.mStatus / 100 == 2) {
        mStream = std::make_shared<BodyStream>(mRequest, mAnswer.mHeaders, size, mExecutor, mTransport);
        return;
    }
    mAnswer.mBody = std::make_shared<RecycledMemory>();
    mAnswer.mBodyLimit =
        IsRedirected() ? kMaxRedirectBodySize : mRequest.mConfiguration.mMaxBodySize.value_or(kDefaultMaxBodySize);
    mAnswer.mIsUnderDefaultLimit = !IsRedirected() && !mRequest.mConfiguration.mMaxBodySize;
    mAnswer.mIsBodyTooLarge = size && *size > mAnswer.mBodyLimit;
    if (size && !mAnswer.mIsBodyTooLarge) {
        mAnswer.mReserved = static_cast<std::size_t>(std::min(*size, kMaxReservation));
        mAnswer.mBody->Reserve(mAnswer.mReserved);
    }
}

ResponsePtr Transfer::Conclude(CURLcode inResult) {
    ResponsePtr response = ReadOutcome(inResult);
    // The body has gone to the response, or is dropped now rather than once the completion has run.
    mAnswer.mBody.reset();
    return response;
}

ResponsePtr Transfer::ReadOutcome(CURLcode inResult) {
    mResult = inResult;
    if (inResult != CURLE_OK && !mAnswer.mIsBodyTooLarge) {
        return MakeResponse(kStatusNoAnswer, Classify(inResult));
    }
    ReadHead();
    if (IsRedirected()) {
        // Followed here because libcurl would carry API keys and custom token headers to any host.
        auto next = FollowRedirect(kTransferRedirects, mRedirects, mRequest, mAnswer.mStatus, mAnswer.mHeaders);
        if (auto* request = std::get_if<Request>(&next)) {
            mRequest = std::move(*request);
            ++mRedirects;
            return nullptr;
        }
        // The headers say where the redirect led, which the caller may need in order to tell why it was not followed.
        return MakeResponse(kStatusNoAnswer, Error::kBadRedirect, std::move(mAnswer.mHeaders));
    }
    if (mAnswer.mIsBodyTooLarge) {
        return MakeResponse(mAnswer.mStatus, Error::kBodyTooLarge, std::move(mAnswer.mHeaders));
    }
    const bool hasBody = mAnswer.mBody && !mAnswer.mBody->empty();
    if (hasBody && mAnswer.mReserved / 2 > mAnswer.mBody->size()) {
        // Room for the whole limit, or storage that an earlier answer left, would stay with the response as long as the
        // host keeps it.
        mAnswer.mBody = std::make_shared<RecycledMemory>(mAnswer.mBody->View());
    }
    return MakeResponse(mAnswer.mStatus, Error::kNone, std::move(mAnswer.mHeaders),
                        hasBody ? std::move(mAnswer.mBody) : nullptr);
}

bool Transfer::IsRedirected() const {
    const int status = mAnswer.mStatus;
    return mRequest.mConfiguration.mFollowRedirects && mAnswer.mHeaders.contains(kHEADER_LOCATION) &&
           (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

Error Transfer::Classify(CURLcode inResult) const {
    switch (inResult) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: {
        const bool wasSent = mRedirects > 0 || GetInfo<long>(GetHandle(), CURLINFO_REQUEST_SIZE) > 0;
        return wasSent ? Error::kConnectionLost : Error::kUnreachable;
    }
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Error::kConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return Error::kTLS;
    default:
        return Error::kOther;
    }
}

ResponsePtr Transfer::Cancel() {
    if (mStream) {
        mStream->Abandon();
    }
    return MakeResponse(kStatusCancelled, Error::kNone);
}

ResponsePtr Transfer::MakeResponse(int inStatus, Error inError, Headers inHeaders, Payload inPayload) const {
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(qelcore::threads::Now() - mStart);
    return std::make_shared<Response>(inStatus, std::move(inHeaders), std::move(inPayload), inError, duration);
}

void Transfer::Complete(std::shared_ptr<Transfer> inTransfer, ResponsePtr inResponse,
                        std::vector<qelcore::threads::Task>& ioBatch) {
    inTransfer->mHandle.reset();
    const auto streamExecutor = inTransfer->mStream ? inTransfer->mExecutor : nullptr;
    auto call = [transfer = std::move(inTransfer), response = std::move(inResponse)] {
        // The receiver may have thrown after the last byte had arrived.
        const bool isIncomplete = transfer->mStream && transfer->mStream->IsAbandoned();
        transfer->CallCompletion(isIncomplete ? transfer->Cancel() : response);
    };
    if (streamExecutor) {
        streamExecutor->Post(std::move(call));
    } else {
        ioBatch.emplace_back(std::move(call));
    }
}

void Transfer::CallCompletion(const ResponsePtr& inResponse) const {
    QEL_TRACE(5, "qelnet",
              fmt::format("{} {}: status {} after {} ms ({})\n", GetMethodName(mRequest.mMethod),
                          MaskURL(mRequest.mURL), inResponse->GetStatusCode(), inResponse->GetDurationInMS(),
                          curl_easy_strerror(mResult)));
    if (mCompletion) {
        mCompletion(mRequest.mID, inResponse);
    }
}

} // namespace qelnet

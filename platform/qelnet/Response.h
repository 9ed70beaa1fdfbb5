// How a request ended: the server's answer, or the reason why there is none.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelnet/Headers.h>
#include <qelnet/Payload.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace qelnet {

class Response;
using ResponsePtr = std::shared_ptr<Response>;

// No complete HTTP answer arrived; GetError says why.
inline constexpr int kStatusNoAnswer = 0;
// The request was cancelled, or the network layer shut down before it ended.
inline constexpr int kStatusCancelled = -1;

// The network layer's own error codes. They reach logs as numbers, so the values are fixed.
enum class Error : int {
    kNone = 0,
    kUnreachable = 1,    // No connection came about, so nothing was sent.
    kConnectionLost = 2, // The connection broke or stalled; the server may have acted on the request.
    kTLS = 3,            // The handshake failed, or the server's certificate is not trusted.
    kBadRedirect = 4,    // Too many redirects, or one to something other than an http or https URL. The headers
                         // are those of the answer that asked for the redirect.
    kBodyTooLarge = 5,   // See Configuration::mMaxBodySize. The status and the headers are the server's.
    kOther = 6,
};

// Immutable, so any thread may read it.
class QEL_EXPORT Response {
public:
    explicit Response(int inStatusCode = kStatusNoAnswer, Headers inHeaders = {}, Payload inPayload = {},
                      Error inError = Error::kNone, std::chrono::milliseconds inDuration = {});

    // Whether the request failed for want of a working connection. False for null.
    static bool IsNetworkConnectivityError(const ResponsePtr& inResponse);

    // The HTTP status, kStatusNoAnswer or kStatusCancelled.
    int GetStatusCode() const { return mStatusCode; }

    // Whether the status is one of 200 to 299 and the whole answer arrived: one cut at its limit (kBodyTooLarge) is no
    // success, though it keeps the server's status.
    bool HasSuccessStatus() const { return HasSuccessStatusCode() && mError != Error::kBodyTooLarge; }

    // Whether the status is one of 200 to 299, whether or not the answer was cut: for a reader that finds out from the
    // head, or from the payload's length, what a cut answer lacks.
    bool HasSuccessStatusCode() const { return mStatusCode >= 200 && mStatusCode <= 299; }

    // Whether it is one of 300 to 399.
    bool HasRedirectStatus() const { return mStatusCode >= 300 && mStatusCode <= 399; }

    Error GetError() const { return mError; }

    // The headers of the last answer, after any redirects, under upper-case names.
    const Headers& GetHeaders() const { return mHeaders; }

    // The last value of the header with exactly this name; empty if there is none.
    qelcore::ImmutableString GetHeader(const HeaderKey& inName) const;

    // Null when the answer has no body.
    const Payload& GetPayload() const { return mPayload; }
    qelcore::UTF8String GetPayloadAsUTF8String() const;

    // For logs: the first KiB of the body, cut between characters and followed by "..." if there is more.
    qelcore::UTF8String GetShortenedPayloadAsUTF8String() const;

    std::uint64_t GetDurationInMS() const { return static_cast<std::uint64_t>(mDuration.count()); }

private:
    int mStatusCode;
    Headers mHeaders;
    Payload mPayload;
    Error mError;
    std::chrono::milliseconds mDuration;
};

// A response that no server sent, for a client that has a failure of its own to report. The text is its body.
inline ResponsePtr MakeLocalResponse(int inStatusCode, std::string_view inText) {
    return std::make_shared<Response>(inStatusCode, Headers(), MakePayload(inText));
}

} // namespace qelnet

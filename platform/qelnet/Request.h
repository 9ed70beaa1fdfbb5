// One HTTP request as a value: what request processors inspect, amend, hold back and send again.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/utility/Guid.h>
#include <qelnet/Headers.h>
#include <qelnet/Payload.h>
#include <qelnet/Response.h>
#include <qelnet/URL.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qelnet {

// Chosen by the caller. It may be used again, even from inside its own completion.
using RequestID = qelcore::Guid;

// Hears how a request ended; the response is never null. It runs on a pool thread and may block, also on another
// request. An empty function is allowed and is skipped.
using CompletionFunction = std::function<void(const RequestID&, const ResponsePtr&)>;

struct Progress {
    std::uint64_t mBytesReceived = 0;
    std::optional<std::uint64_t> mBytesExpected; // Unset if the server did not say.
};

// Receives the next inSize bytes of a streamed body, which begin at inOffset and are valid during the call. Calls
// come on pool threads, one at a time, in order and before the completion; a slow receiver slows only its own transfer.
// If it throws, the request ends as cancelled.
using DataReadyFunction = std::function<void(const RequestID&, const void* inData, std::size_t inSize,
                                             std::size_t inOffset, const Progress&, const Headers& inResponseHeaders)>;

// The most of a body that a request buffers unless its configuration says otherwise. It is room for the largest content
// that a host asks for, with a wide margin: a media preview, a service's document, a page of media search results with
// every column at the most results that a search asks for. It also bounds what a server which never stops sending
// costs one such request: about the limit.
//
// Each answer is bounded by its own limit alone, so N requests in flight at once may hold up to N times their limits
// while they arrive: 32 answers that never end cost about 32 x 32 MiB. A host that fetches many things at once from
// servers that it does not trust sets a lower mMaxBodySize on those requests, as much as the largest of them needs.
inline constexpr std::size_t kDefaultMaxBodySize = 32 << 20;

// The options of one request.
struct Configuration {
    // Off: a 3xx answer goes to the completion. On: redirects are followed by kTransferRedirects (Redirect.h), up to
    // ten. From the first one that leaves the origin only headers that describe the content (accept, range and the
    // like) go along, never credentials.
    bool mFollowRedirects = true;

    // Off for a request that must not reach the server twice, such as a purchase: no processor recovers it, and it
    // gets a new connection, because a request that meets a dead reused one is silently sent again.
    bool mMayRepeat = true;

    // A longer body is not buffered: the transfer stops, and the response has the server's status and headers, no
    // payload, and Error::kBodyTooLarge, which makes it no success. Unset, the limit is kDefaultMaxBodySize; a body
    // that goes to mDataReady has none. A limit above 512 KiB also marks a download, which gets a larger receive
    // buffer.
    std::optional<std::size_t> mMaxBodySize;

    // How long connecting may take, and for how long the transfer may then stand still, which is to move fewer bytes
    // a second than the floor. Either ends it without an answer.
    std::chrono::seconds mConnectTimeout{30};
    std::chrono::seconds mStallTimeout{60};
    std::uint32_t mStallFloor = 1;
};

// A brief exchange is a request whose answer is small, and which nobody should wait on while a server sends it a few
// bytes at a time. Its answer is bounded by inMaxBodySize, and it ends without an answer (Error::kConnectionLost) once
// its transfer has moved fewer bytes a second than kBriefStallFloor for kBriefStallSeconds. The floor is far below any
// working link, and far above a server that drips: a few KiB still arrive over a link of a few hundred bytes a second,
// and a server that sends 2 bytes a second is let go after one period. Any thread.
inline constexpr std::size_t kBriefAnswerMaxBodySize = 64 << 10;
inline constexpr qelcore::config::Setting kBriefStallSeconds{"net.brief_stall_seconds", "60"};
inline constexpr qelcore::config::Setting kBriefStallFloor{"net.brief_stall_bytes_per_second", "256"};
QEL_EXPORT Configuration MakeBriefExchange(std::size_t inMaxBodySize = kBriefAnswerMaxBodySize);

enum class Method { kGet, kHead, kPut, kPost, kPatch, kDelete };

// The method as it is sent: "GET", "DELETE".
QEL_EXPORT std::string_view GetMethodName(Method inMethod);

struct Request {
    RequestID mID{};
    Method mMethod = Method::kGet;
    URL mURL{};
    Headers mHeaders{};
    Payload mBody{}; // Sent with PUT, POST and PATCH.
    Configuration mConfiguration{};

    // If set, the body of a 2xx answer goes here in place of the response's payload.
    DataReadyFunction mDataReady{};
};

} // namespace qelnet

// The library's own requests whose answers are small, side by side: which they are, and the most of an answer that each
// reads. Every one of them is a brief exchange (qelnet::MakeBriefExchange): past its limit the transfer stops and the
// request fails with qelnet::Error::kBodyTooLarge, and a transfer that moves fewer bytes a second than the floor of
// "net.brief_stall_bytes_per_second" for "net.brief_stall_seconds" ends without an answer. A server that never stops
// sending, or drips, so holds none of them for long, nor much of the host's memory.
//
// A request of the library's that is not listed here buffers up to qelnet::kDefaultMaxBodySize, or what its own
// configuration says.
#pragma once

#include <qelnet/Request.h>

#include <cstddef>
#include <string_view>

namespace qelappsupport::http {

struct BriefExchange {
    std::size_t mMaxBodySize;

    // A request's options: this limit, and the floor as the settings say at the time. Any thread.
    qelnet::Configuration MakeConfiguration() const { return qelnet::MakeBriefExchange(mMaxBodySize); }
};

// The identity service's refresh, profile and log-out: a token or a profile, a few KiB. Reading a longer answer would
// cost some fifty times its size, and a server can be asked for many at once.
inline constexpr BriefExchange kIdentityExchange{qelnet::kBriefAnswerMaxBodySize};

// The upload of one analytics event: nothing of the answer is read.
inline constexpr BriefExchange kEventUploadExchange{qelnet::kBriefAnswerMaxBodySize};

// A batch of log records and diagnostic trails: nothing of the answer is read.
inline constexpr BriefExchange kLogBatchExchange{qelnet::kBriefAnswerMaxBodySize};

// The user-tracking flag: a few bytes of JSON.
inline constexpr BriefExchange kUserTrackingExchange{qelnet::kBriefAnswerMaxBodySize};

// Push notifications: the answer goes to the host, and that to a long batch may list every notification.
inline constexpr BriefExchange kPushExchange{4 << 20};

// Pixmere's licences, asked for or bought: an answer of a few KiB, read whole, which costs many times its size.
inline constexpr BriefExchange kPixmereLicenseExchange{4 << 20};

// The address of a licensed Pixmere download, which answers with a redirect to the file: only its head is read.
inline constexpr BriefExchange kPixmereDownloadAddressExchange{qelnet::kBriefAnswerMaxBodySize};

// Every brief exchange above, by a name of letters alone. Each one is tested against a server of its own, so one that
// is added here cannot go untested.
struct NamedBriefExchange {
    std::string_view mName;
    const BriefExchange* mExchange;
};

inline constexpr NamedBriefExchange kBriefExchanges[] = {
    {"Identity", &kIdentityExchange},
    {"EventUpload", &kEventUploadExchange},
    {"LogBatch", &kLogBatchExchange},
    {"UserTrackingFlag", &kUserTrackingExchange},
    {"Push", &kPushExchange},
    {"PixmereLicense", &kPixmereLicenseExchange},
    {"PixmereDownloadAddress", &kPixmereDownloadAddressExchange},
};

} // namespace qelappsupport::http

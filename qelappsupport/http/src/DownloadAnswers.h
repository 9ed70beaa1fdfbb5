// Reads what a server answers to a download's requests. None of it is trusted, and nothing here has a side effect but
// a trace or an assertion.
#pragma once

#include <qelappsupport/corvex/result.h>
#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelcore/Export.h>
#include <qelnet/Request.h>

#include <cstdint>
#include <string_view>

namespace qelappsupport::http {

inline constexpr qelnet::HeaderKey kHEADER_RANGE{"RANGE"};
inline constexpr qelnet::HeaderKey kHEADER_CONTENT_RANGE{"CONTENT-RANGE"};
inline constexpr qelnet::HeaderKey kHEADER_LAST_MODIFIED{"LAST-MODIFIED"};

// Why the probe does not follow a redirect, and why a chunk fails at once.
inline constexpr const char* kFailureNonHTTPRedirect = "redirect to something other than an http or https URL";
inline constexpr const char* kFailureTooManyRedirects = "too many redirects";

// What the probe learns about the remote file.
struct AssetMeta {
    std::uint64_t mSize = 0;
    qelcore::ImmutableString mETag;
    qelcore::ImmutableString mLastModified;
};

// From a 2xx answer to the probe. The size is 0 if the answer does not tell it.
QEL_EXPORT_PRIVATE AssetMeta ReadAssetMeta(const qelnet::Response& inResponse);

// Whether the network layer gave up on a redirect because it led to something other than an http or https URL, which
// no retry mends. A redirect that gave out after too many stays false. The location is read as the network layer
// reads it; inURL may be the URL first asked for, since whether a location leads to http does not depend on the hop.
bool IsRedirectToNonHTTP(const qelnet::URL& inURL, const qelnet::Response& inResponse);

// Why a 2xx answer is not that chunk of the file that was probed; null if it is.
QEL_EXPORT_PRIVATE corvex::failure_ptr CheckChunk(const qelnet::Response& inResponse, const HTTPChunk& inChunk,
                                                  const AssetMeta& inAsset);

// The failure of a request whose answer, inAnswer, is no success. It becomes the answer's status, body and error
// (FailureToResponse).
corvex::failure_ptr MakeAnswerFailure(const qelnet::RequestID& inID, const qelnet::ResponsePtr& inAnswer);

// Traces the status and the headers, with cookies and the secrets of URLs masked.
QEL_EXPORT_PRIVATE void TraceResponse(std::string_view inLabel, const qelnet::RequestID& inID,
                                      const qelnet::Response& inResponse);

// An HTTP failure keeps its status and body, and one of MakeAnswerFailure the answer's error as well. Any other gives
// status 0, with its text as the body.
qelnet::ResponsePtr FailureToResponse(const corvex::failure& inFailure);

} // namespace qelappsupport::http

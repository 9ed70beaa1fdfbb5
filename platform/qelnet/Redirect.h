// Following a redirect: where an answer's location leads, and what of the request goes along.
//
// Two roads follow redirects, each by a rule of its own below. A transfer follows them inside itself, unless its
// Configuration::mFollowRedirects is off; the download's size probe switches that off and sends each hop as a request
// of its own, traced and retried on its own. Which statuses count as a redirect stays with each road: a transfer
// follows 301, 302, 303, 307 and 308 with a location, the probe any 3xx.
//
// Every function may be called from any thread, and none throws on a bad answer.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/Request.h>

#include <optional>
#include <variant>

namespace qelnet {

// Which of the request's headers go along to the next hop.
enum class RedirectHeaders {
    // All of them while the hops stay in the request's origin. From the first hop that leaves it on, only those that
    // describe the content (accept, range and the like), never a credential, even if a later hop comes back.
    kWithinOrigin,
    // None: the caller adds what the next hop needs.
    kNone,
};

struct RedirectRule {
    int mMostRedirects = 0;
    RedirectHeaders mHeaders = RedirectHeaders::kNone;
};

// A transfer's: ten redirects, with the request's headers within its origin.
inline constexpr RedirectRule kTransferRedirects{.mMostRedirects = 10, .mHeaders = RedirectHeaders::kWithinOrigin};

// The size probe's: three redirects, without the caller's headers, which may hold credentials, from the first on.
inline constexpr RedirectRule kProbeRedirects{.mMostRedirects = 3, .mHeaders = RedirectHeaders::kNone};

// Why a redirect is not followed.
enum class RedirectRefusal {
    kTooMany, // The rule's most had been followed already.
    kNotHTTP, // No location, or one that does not lead to an http or https URL.
};

// Where the location header of an answer to inURL leads, as it goes on the wire: a relative reference is resolved
// against inURL, and characters that a URL may not hold are percent-encoded (once: the result reads the same again).
// Where the header is given more than once its last value counts. Nothing for a missing or empty location, one that
// cannot be read, or one that leads to anything but an http or https URL.
QEL_EXPORT_PRIVATE std::optional<URL> GetRedirectTarget(const URL& inURL, const Headers& inAnswerHeaders);

// The request that follows the answer inStatus, inAnswerHeaders to inRequest, after inFollowed redirects led to
// inRequest; or why there is none, the count checked first. The next request is inRequest sent to the target, with the
// headers that the rule lets go along. A 303 to anything but a HEAD, and a 301 or 302 to a POST, become a GET without
// a body and without the headers whose names begin with "Content-"; accept, range and the like stay.
QEL_EXPORT_PRIVATE std::variant<Request, RedirectRefusal> FollowRedirect(const RedirectRule& inRule, int inFollowed,
                                                                         const Request& inRequest, int inStatus,
                                                                         const Headers& inAnswerHeaders);

} // namespace qelnet

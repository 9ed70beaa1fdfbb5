// HTTP headers, and the names and values that the clients share.
//
// The names are upper case because the names of response headers are upper-cased on arrival, so one constant serves
// both to send a header and to look it up.
#pragma once

#include <qelcore/utility/ImmutableString.h>

#include <map>

namespace qelnet {

using HeaderKey = qelcore::ImmutableString;

// Entries of one name keep the order in which they were added.
using Headers = std::multimap<HeaderKey, qelcore::ImmutableString>;

inline constexpr HeaderKey kHEADER_ACCEPT{"ACCEPT"};
inline constexpr HeaderKey kHEADER_AUTHORIZATION{"AUTHORIZATION"};
inline constexpr HeaderKey kHEADER_CONTENT_LENGTH{"CONTENT-LENGTH"};
inline constexpr HeaderKey kHEADER_CONTENT_TYPE{"CONTENT-TYPE"};
inline constexpr HeaderKey kHEADER_ETAG{"ETAG"};
inline constexpr HeaderKey kHEADER_LOCATION{"LOCATION"};
inline constexpr HeaderKey kHEADER_XAPI_KEY{"X-API-KEY"};
inline constexpr HeaderKey kHEADER_XORVIK_APP_ID{"X-ORVIK-APP-ID"};
inline constexpr HeaderKey kHEADER_XREQUEST_ID{"X-REQUEST-ID"};

inline constexpr qelcore::ImmutableString kHEADER_CONTENT_TYPE_APPLICATION_JSON{"application/json"};
inline constexpr qelcore::ImmutableString kHEADER_CONTENT_TYPE_APPLICATION_HAL_JSON{"application/hal+json"};
inline constexpr qelcore::ImmutableString kHEADER_CONTENT_TYPE_APPLICATION_WWW_FORM_URLENCODED{
    "application/x-www-form-urlencoded"};

// Stands before an access token in the value of the authorization header.
inline constexpr qelcore::ImmutableString kBearerTokenPrefix{"Bearer "};

namespace http {

// The whole value of an authorization header, prefix included.
using AuthToken = qelcore::ImmutableString;

} // namespace http
} // namespace qelnet

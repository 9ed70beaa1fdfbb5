// Taking URLs apart, quoting their pieces, and making them fit for a trace.
//
// URLs are read as RFC 3986 has them, except that printable characters which it forbids (a blank, a non-ASCII letter)
// are taken as if percent-encoded. Every function may be called from any thread, and none throws on bad text.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <boost/optional/optional.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelnet {

using URL = qelcore::ImmutableString;

// The names and values of a query or a form, in the order in which they are sent.
using FormFields = std::vector<std::pair<qelcore::ImmutableString, qelcore::UTF8String>>;

inline constexpr qelcore::ImmutableString kURI_SCHEME_HTTPS{"https"};
inline constexpr qelcore::ImmutableString kURI_SCHEME_SEPARATOR{"://"};

// Splits an absolute URL. The host comes without user information and port; the remainder is the path and the query,
// and is unset when both are empty. Returns false, and leaves the outputs alone, for a text that is no absolute URL.
QEL_EXPORT bool DisassembleURL(const URL& inURL, qelcore::ImmutableString& outScheme, qelcore::ImmutableString& outHost,
                               boost::optional<unsigned int>& outPort,
                               boost::optional<qelcore::ImmutableString>& outRemainder);

// Whether this is an http or https URL with a host: the only kind that is ever requested.
QEL_EXPORT bool IsHTTPURL(const URL& inURL);

// Whether two http or https URLs agree in scheme, host and port.
QEL_EXPORT bool IsSameOrigin(const URL& inFirst, const URL& inSecond);

// Whether this is an https URL with a host: the only kind that may carry a token or a secret.
QEL_EXPORT bool IsHTTPSURL(const URL& inURL);

// The origin of an https URL in one text, its host in lower case, a colon and its port, as in "api.example.com:443":
// two URLs are of one https origin exactly when they give the same. Nothing for any other URL.
QEL_EXPORT std::optional<std::string> GetHTTPSOrigin(const URL& inURL);

// The same for a host that may have a port, as a host setting holds it; nothing for an empty one.
inline std::optional<std::string> GetHTTPSOriginOfHost(std::string_view inHost) {
    return GetHTTPSOrigin(kURI_SCHEME_HTTPS.ToString().append(kURI_SCHEME_SEPARATOR).append(inHost));
}

// The scheme, host and port of an http or https URL in one text, its scheme and host in lower case and its port only if
// it gives one, as in "https://api.example.com:8443": what a trace that is on by default may say of a URL, whose path,
// query and user information may name the user. Nothing for any other URL.
QEL_EXPORT std::optional<std::string> GetOriginText(const URL& inURL);

// Where a reference, such as the location of a redirect, leads from an absolute URL. Nothing if either is malformed.
// The result may have any scheme: see IsHTTPURL.
QEL_EXPORT std::optional<URL> ResolveURL(const URL& inBase, std::string_view inReference);

// The URL or reference with "***" for its user information, query and fragment, which may hold secrets. A text that
// cannot be read is masked whole.
QEL_EXPORT qelcore::UTF8String MaskURL(std::string_view inURL);

// Writes every byte but the letters, the digits and "-._~" as "%" and two upper-case hexadecimal digits.
QEL_EXPORT qelcore::UTF8String PercentEncode(std::string_view inText);

namespace http {

// "name=value&name=value", with names and values percent-encoded.
QEL_EXPORT qelcore::UTF8String QuoteURL(const FormFields& inFields);

} // namespace http
} // namespace qelnet

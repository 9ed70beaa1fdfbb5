/*
 * Joins a scheme, a host and an optional port and path into one URL text, without checking or
 * escaping any of them.
 */
#include <qelappsupport/analytics/FormatURLAuthority.h>

#include <qelnet/URL.h>

#include <string>
#include <string_view>

namespace qelappsupport::analytics {

qelcore::ImmutableString FormatURLAuthority(const qelcore::ImmutableString& inScheme,
                                            const qelcore::ImmutableString& inHost,
                                            const std::optional<std::uint32_t>& inPort,
                                            const std::optional<qelcore::ImmutableString>& inPath) {
    std::string url = inScheme.ToString();
    url += qelnet::kURI_SCHEME_SEPARATOR;
    url += inHost;
    // Presence counts here, not the value: a port of 0 is written as ":0".
    if (inPort) {
        url += ':' + std::to_string(*inPort);
    }
    // With port 8080 and path "v1" the text ends in ":8080/v1". The path "/v1" gives the same, and
    // an empty path adds no slash.
    if (inPath && !inPath->empty()) {
        const std::string_view path = *inPath;
        url += path.starts_with('/') ? "" : "/";
        url += path;
    }
    return url;
}

} // namespace qelappsupport::analytics

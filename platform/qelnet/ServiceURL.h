// The address of a service whose host is a setting.
#pragma once

#include <qelcore/config/Settings.h>
#include <qelnet/URL.h>

#include <optional>
#include <string>
#include <string_view>

namespace qelnet {

// "https://<host><path>", where the host may have a port and the path begins with "/". While the host is unset:
// nothing, after a trace that names the setting. Any thread.
inline std::optional<std::string> RequireServiceURL(const qelcore::config::Setting& inHost, std::string_view inPath) {
    const std::optional<std::string> host = inHost.Require();
    if (!host) {
        return std::nullopt;
    }
    return kURI_SCHEME_HTTPS.ToString().append(kURI_SCHEME_SEPARATOR).append(*host).append(inPath);
}

} // namespace qelnet

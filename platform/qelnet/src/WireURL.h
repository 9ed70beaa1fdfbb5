// The one reading of a URL that both the checks and the transfer use.
#pragma once

#include <qelnet/URL.h>

#include <optional>

namespace qelnet {

// The URL with its forbidden characters encoded; nothing unless IsHTTPURL.
std::optional<URL> ToWireURL(const URL& inURL);

} // namespace qelnet

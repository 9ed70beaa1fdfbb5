// Puts a URL together from its parts, for the library's own clients.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/ImmutableString.h>

#include <cstdint>
#include <optional>

namespace qelappsupport::analytics {

// "scheme://host[:port][/path]". The path may hold a query, and gets a leading slash if it is not empty and has none.
// Nothing is escaped or checked.
QEL_EXPORT_PRIVATE qelcore::ImmutableString FormatURLAuthority(const qelcore::ImmutableString& inScheme,
                                                               const qelcore::ImmutableString& inHost,
                                                               const std::optional<std::uint32_t>& inPort,
                                                               const std::optional<qelcore::ImmutableString>& inPath);

} // namespace qelappsupport::analytics

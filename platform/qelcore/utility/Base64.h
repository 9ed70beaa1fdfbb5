// Bytes carried in text as base64. Thread-safe.
#pragma once

#include <qelcore/Export.h>

#include <optional>
#include <string>
#include <string_view>

namespace qelcore::utility {

// Takes the standard and the URL-safe alphabet, with or without padding. Any other character, or a length that no
// encoder produces, gives nothing.
QEL_EXPORT std::optional<std::string> DecodeBinaryDataFromUTF8String(std::string_view inText);

} // namespace qelcore::utility

// How the text of an override is read as a number.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace qelappsupport::feature {

// The decimal number that follows any white space, cut to 32 bits (ReadLeadingInteger would clamp it); 0 if there
// is none.
inline std::int32_t LeadingInteger(const std::string& inText) {
    return static_cast<std::int32_t>(std::strtol(inText.c_str(), nullptr, 10));
}

} // namespace qelappsupport::feature

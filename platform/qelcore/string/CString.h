// For interfaces that take C strings from their callers.
#pragma once

#include <string_view>

namespace qelcore::string {

constexpr std::string_view EmptyIfNull(const char* inText) {
    return inText ? inText : "";
}

} // namespace qelcore::string

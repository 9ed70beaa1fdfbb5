// For interfaces that take C strings from their callers.
#pragma once

#include <string_view>

namespace qelcore::string {

constexpr std::string_view EmptyIfNull(const char* inText) {
    return inText ? inText : "";
}

// The text as a C string would have it.
constexpr std::string_view UpToFirstNul(std::string_view inText) {
    return inText.substr(0, inText.find('\0'));
}

} // namespace qelcore::string

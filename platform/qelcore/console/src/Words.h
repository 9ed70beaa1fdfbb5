// How the console tells one word of a line from the next.
#pragma once

#include <algorithm>
#include <string_view>

namespace qelcore::console {

inline constexpr std::u16string_view kWhiteSpace = u" \t\r\n";

inline std::u16string_view SkipWhiteSpace(std::u16string_view inText) {
    return inText.substr(std::min(inText.find_first_not_of(kWhiteSpace), inText.size()));
}

} // namespace qelcore::console

// The global through which scripts reach most of the library's classes.
#pragma once

#include <string_view>

namespace qelappsupport {

inline constexpr std::string_view kScriptNamespace = "qelappsupport";

} // namespace qelappsupport

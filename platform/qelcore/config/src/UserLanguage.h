// The language that the user chose in the operating system.
#pragma once

#include <optional>
#include <string>

namespace qelcore::config {

// In the form "de_CH" or "de". Nothing if the user chose none.
std::optional<std::string> GetUserLanguage();

} // namespace qelcore::config

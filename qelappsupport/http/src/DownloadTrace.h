// The trace category of the downloads, and its levels.
#pragma once

#include <string_view>

namespace qelappsupport::http {

inline constexpr std::string_view kDownloadTrace = "DownloadManager";
inline constexpr int kDownloadError = 1;
inline constexpr int kDownloadCourse = 5;

} // namespace qelappsupport::http

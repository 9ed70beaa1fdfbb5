// Lines of diagnostic text, switched on by category and level. Level 1 is for errors; higher levels say more.
//
//     QEL_TRACE(5, "DownloadManager", fmt::format("StartDownload: {}\n", id));
//
// Lines go to standard error unless somebody observes them (TraceObserver.h). Everything here may be called on any
// thread, before main and during exit.
#pragma once

#include <qelcore/Export.h>

#include <string_view>

// Writes a line if `category` is enabled at `level`. The text is evaluated only then.
#define QEL_TRACE(level, category, ...)                                                                                \
    (::qelcore::debug::TraceEnabled(category, level) ? ::qelcore::debug::Trace(level, category, __VA_ARGS__) : void())

namespace qelcore::debug {

// The level of a category that was given none: errors only.
inline constexpr int kDefaultTraceLevel = 1;

// Whether the category's level is `inLevel` or higher. A single atomic load while no category's is.
QEL_EXPORT bool TraceEnabled(std::string_view inCategory, int inLevel) noexcept;

// Writes the line without asking whether it is enabled.
QEL_EXPORT void Trace(int inLevel, std::string_view inCategory, std::string_view inText) noexcept;

// Sets a category's level, and returns the one it had. Level 0 silences it. "*" stands for all that were given none.
QEL_EXPORT int SetTraceLevel(std::string_view inCategory, int inLevel);

} // namespace qelcore::debug

// What this process has cost so far. Each figure is read from the system at the call, on any thread, and is 0 if the
// system does not tell.
#pragma once

#include <qelcore/Export.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qelcore::utility {

// Since the system started the process, on a clock that nobody can set. May be a few milliseconds too long.
QEL_EXPORT std::chrono::milliseconds GetCurrentProcessUpTime();

// The resident memory, in bytes.
QEL_EXPORT std::uint64_t GetCurrentProcessMemoryUsage();

QEL_EXPORT std::size_t GetCurrentProcessThreadCount();

// The program and the shared libraries that it has loaded.
QEL_EXPORT std::size_t GetCurrentProcessImageCount();

} // namespace qelcore::utility

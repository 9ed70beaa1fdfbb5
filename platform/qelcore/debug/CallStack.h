// Capturing the calling thread's stack, and naming its frames. Any thread.
#pragma once

#include <qelcore/Export.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qelcore::debug {

// Return addresses, innermost first.
using CallStack = std::vector<void*>;

inline constexpr std::size_t kDefaultCallStackDepth = 64;

// At most `inDepth` frames, beginning with the caller's.
QEL_EXPORT CallStack CaptureCallStack(std::size_t inDepth = kDefaultCallStackDepth);

// The readable name of the function that holds the address. Only exported functions have one.
QEL_EXPORT std::optional<std::string> StackFrameFunctionName(const void* inAddress);

} // namespace qelcore::debug

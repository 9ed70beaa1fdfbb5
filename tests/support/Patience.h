// The one time limit of all waits in tests.
#pragma once

#include <chrono>

namespace qeltest {

// How long a test waits for something that should happen at once, on the slowest machine.
inline constexpr std::chrono::seconds kPatience{120};

} // namespace qeltest

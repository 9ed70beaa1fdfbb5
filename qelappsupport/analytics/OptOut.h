// The user's answer to whether usage data may leave the machine.
#pragma once

#include <cstdint>

namespace qelappsupport::analytics {

enum class OptOut : std::int32_t {
    kWaitingToBeSet = 0, // Events are held back.
    kOptedOut = 1,
    kOptedIn = 2,
    kUnknown = 3, // Left to the analytics SDK; counts as opted in.
};

} // namespace qelappsupport::analytics

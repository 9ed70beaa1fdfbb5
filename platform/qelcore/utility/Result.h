// The 32-bit code with which an operation reports its outcome across an interface. Each module declares the failures
// that it reports; they have the top bit set.
#pragma once

#include <cstdint>

namespace qelcore::utility {

using Result = std::uint32_t;

inline constexpr Result kSuccess = 0;

// A failure about which there is nothing more to say.
inline constexpr Result kErrorUnknown = 0xA00F0001;

constexpr bool ResultFailed(Result inResult) noexcept {
    return (inResult & 0x80000000) != 0;
}

constexpr bool ResultSucceeded(Result inResult) noexcept {
    return !ResultFailed(inResult);
}

} // namespace qelcore::utility

namespace qelcore {
using utility::kErrorUnknown;
using utility::kSuccess;
using utility::Result;
using utility::ResultFailed;
using utility::ResultSucceeded;
} // namespace qelcore

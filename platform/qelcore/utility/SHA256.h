// The SHA-256 digest of bytes that are given in any number of pieces. One thread uses a state at a time.
#pragma once

#include <qelcore/Export.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qelcore::utility {

using SHA256Digest = std::array<unsigned char, 32>;

// Collects the bytes, so it is meant for short inputs such as names and identifiers.
struct SHA256HashState {
    std::string mBytes;
};

inline void UpdateHashState(SHA256HashState& ioState, std::string_view inBytes) {
    ioState.mBytes += inBytes;
}

// The digest of all bytes so far; more may follow.
QEL_EXPORT SHA256Digest GetHashResult(const SHA256HashState& inState);

} // namespace qelcore::utility

// Derives a 128-bit identifier from bytes. Equal bytes give the same identifier in every process, and nobody can
// choose different bytes that do. One thread uses a state at a time.
#pragma once

#include <qelcore/utility/Guid.h>
#include <qelcore/utility/SHA256.h>

#include <algorithm>
#include <string_view>

namespace qelcore::utility {

struct HashValueMixerState {
    SHA256HashState mDigest;
};

// Nothing separates the pieces: "ab" then "c" equals "a" then "bc". Add a length where that matters.
inline void UpdateHashState(HashValueMixerState& ioState, std::string_view inBytes) {
    UpdateHashState(ioState.mDigest, inBytes);
}

inline Guid GetHashResult(const HashValueMixerState& inState) {
    Guid::Bytes bytes;
    std::copy_n(GetHashResult(inState.mDigest).begin(), bytes.size(), bytes.begin());
    return Guid(bytes);
}

} // namespace qelcore::utility

// The failures that tokens and cloud services report. Hosts compare and log the numbers, so they are fixed.
#pragma once

#include <qelcore/utility/Result.h>

namespace qelappsupport::cloudservice {

// The host has no function for the request or declined it, or the token cache is gone.
inline constexpr qelcore::Result kErrorCannotRequestToken = 0xA0CB0011;

// A jump URL was asked for without scopes, client ID, token, target or callback.
inline constexpr qelcore::Result kErrorEmptyArgument = 0xA0CB001D;

// The host answered with nothing, or without the jump URL that was asked for.
inline constexpr qelcore::Result kErrorEmptyReply = 0xA0CB001F;

// The host's reply holds no access token, or cannot be read.
inline constexpr qelcore::Result kErrorNoAccessToken = 0xA0CB0021;

inline constexpr qelcore::Result kErrorEmptyCallback = 0xA0CB0022;

} // namespace qelappsupport::cloudservice

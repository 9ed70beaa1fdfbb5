// The failures that tokens and cloud services report. Hosts compare and log the numbers, so they are fixed.
#pragma once

#include <qelcore/utility/Result.h>

namespace qelappsupport::cloudservice {

// Tokens

// The host has no function for the request or declined it, or the token cache is gone.
inline constexpr qelcore::Result kErrorCannotRequestToken = 0xA0CB0011;

// A jump URL was asked for without scopes, client ID, token, target or callback.
inline constexpr qelcore::Result kErrorEmptyArgument = 0xA0CB001D;

// The host answered with nothing, or without the jump URL that was asked for.
inline constexpr qelcore::Result kErrorEmptyReply = 0xA0CB001F;

// The host's reply holds no access token, or cannot be read.
inline constexpr qelcore::Result kErrorNoAccessToken = 0xA0CB0021;

inline constexpr qelcore::Result kErrorEmptyCallback = 0xA0CB0022;

// Services

// The service is already configured, or its client ID, secret or scopes are empty.
inline constexpr qelcore::Result kErrorConfigurationRefused = 0xA00F0001;

// The service manager refused a registration, an unregistration or a token.
inline constexpr qelcore::Result kErrorManagerRefused = 0xA00F000E;

// The service has no manager, or no instance ID.
inline constexpr qelcore::Result kErrorNoProcessorChain = 0xA0CB000D;

// The request cannot be sent: its URL or a header is unfit, no token can be asked for, or the network has shut down.
inline constexpr qelcore::Result kErrorRequestRefused = 0xA0CB000E;

// What a service lacks that is asked for its token.
inline constexpr qelcore::Result kErrorScopesNotSet = 0xA0CB001C;
inline constexpr qelcore::Result kErrorClientIDNotSet = kErrorEmptyArgument;

// Why a JSON resource did not load, in the order of the checks

inline constexpr qelcore::Result kErrorNoResponse = 0xA0CB0015;
inline constexpr qelcore::Result kErrorUnsuccessfulStatus = 0xA0CB0016;
inline constexpr qelcore::Result kErrorWrongContentType = 0xA0CB0017;
inline constexpr qelcore::Result kErrorEmptyPayload = 0xA0CB0018;
inline constexpr qelcore::Result kErrorWrongJSONType = 0xA0CB0019;
inline constexpr qelcore::Result kErrorMalformedPayload = 0xA0CB001A; // or its conversion threw

} // namespace qelappsupport::cloudservice

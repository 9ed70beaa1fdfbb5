// An answer of the identity service, be it to a refresh, a profile request or a request that the host made.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <chrono>
#include <cstdint>
#include <ratio>

namespace qelappsupport {

// The fields are named as the answer's keys are. What it does not hold is empty.
struct ZUAResponse {
    qelcore::UTF8String access_token;
    qelcore::UTF8String countryCode;
    qelcore::UTF8String device_token;
    qelcore::UTF8String displayName;
    qelcore::UTF8String email;
    std::chrono::duration<std::uint64_t, std::milli> expires_in{}; // Zero if the answer's is negative.
    qelcore::UTF8String first_name;
    qelcore::UTF8String last_name;
    qelcore::UTF8String name;
    qelcore::UTF8String refresh_token;
    qelcore::UTF8String jump;
    qelcore::UTF8String token_type;
    qelcore::UTF8String userId;
    qelcore::UTF8String error;

    // What to tell the user about a failed request. It comes from the identity client, not from the answer.
    qelcore::UTF16String localizedError;

    friend bool operator==(const ZUAResponse&, const ZUAResponse&) = default;
};

// Replaces the record with what the text holds; a text field of another type stays empty. An empty text gives an empty
// record, and so does a malformed one, after an assertion. Throws boost::bad_any_cast, leaving the record empty, for
// JSON that is no object or whose "expires_in" is no integer. Any thread.
QEL_EXPORT void ZUADeserializeResponse(const qelcore::UTF8String& inJSON, ZUAResponse& outResponse);

} // namespace qelappsupport

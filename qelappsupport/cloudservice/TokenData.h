// What an access token says about itself.
#pragma once

#include <qelappsupport/cloudservice/Types.h>
#include <qelcore/Export.h>

namespace qelappsupport::cloudservice {

// The fields are named as the token's claims are.
struct TokenData {
    qelcore::ImmutableString type;
    qelcore::ImmutableString id;
    qelcore::ImmutableString scope;
    qelcore::ImmutableString device_id; // The only claim that a token may lack.
    qelcore::ImmutableString user_id;
    qelcore::ImmutableString client_id;
    qelcore::ImmutableString created_at;

    friend bool operator==(const TokenData&, const TokenData&) = default;
};

// Reads the claims: a JSON object in base64 between the token's first two dots. False, and outData is left alone, if
// there is no such object. A claim that is no text stays empty; so does a missing one, after an assertion.
//
// The signature is not checked, so the claims prove nothing. Any thread.
QEL_EXPORT bool ParseToken(const ZUAToken& inToken, TokenData& outData);

} // namespace qelappsupport::cloudservice

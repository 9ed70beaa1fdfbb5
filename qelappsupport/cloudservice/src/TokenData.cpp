/*
 * Reads the claims of a dotted token into a TokenData: the segment between the first two dots is
 * decoded from Base64, parsed as a JSON object and copied field by field.
 */
#include <qelappsupport/cloudservice/TokenData.h>

#include <qelcore/serialization/JSON.h>
#include <qelcore/utility/Base64.h>

#include <string_view>

namespace qelappsupport::cloudservice {
namespace {

namespace json = qelcore::serialization;
using qelcore::ImmutableString;

// What stands between the first two dots; empty if there are fewer.
std::string_view GetClaimsSegment(std::string_view inToken) {
    const std::size_t first = inToken.find('.');
    const std::size_t second = first == inToken.npos ? first : inToken.find('.', first + 1);
    // For "aa.bbb.c" the dots are at 2 and 6, so this takes 3 characters from position 3, "bbb".
    // Two dots side by side give an empty segment, which ParseToken refuses.
    return second == inToken.npos ? std::string_view() : inToken.substr(first + 1, second - first - 1);
}

TokenData ReadClaims(const json::grammar::object& inClaims) {
    const auto required = [&](std::string_view inKey) {
        return json::ExtractPropertyOrEmpty<ImmutableString>(inClaims, inKey);
    };
    return {
        .type = required("type"),
        .id = required("id"),
        .scope = required("scope"),
        .device_id = json::ExtractOptionalPropertyOrEmpty<ImmutableString>(inClaims, "device_id"),
        .user_id = required("user_id"),
        .client_id = required("client_id"),
        .created_at = required("created_at"),
    };
}

} // namespace

bool ParseToken(const ZUAToken& inToken, TokenData& outData) {
    const auto text = qelcore::utility::DecodeBinaryDataFromUTF8String(GetClaimsSegment(inToken));
    if (!text || text->empty()) {
        return false;
    }
    try {
        // The claims are read in full before the assignment, so outData keeps its old contents
        // when reading throws.
        outData = ReadClaims(json::Serializer<json::grammar::object>::FromUTF8String(*text));
        return true;
    } catch (const json::parse_exception&) {
        // The text is not valid JSON.
        return false;
    } catch (const boost::bad_any_cast&) {
        // The JSON is valid, but a value in it has another type than the one asked for.
        return false;
    }
}

} // namespace qelappsupport::cloudservice

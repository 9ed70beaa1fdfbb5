/*
 * Turns the JSON text of an authentication answer into a ZUAResponse. The text members are filled
 * by one loop over a table of keys and member pointers, and the lifetime goes through a reader of
 * its own that clamps it. An empty or malformed text leaves a default response, and a malformed
 * one is logged and asserted as well.
 */
#include <qelappsupport/http/ZUAResponse.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/logging/Log.h>
#include <qelcore/serialization/JSON.h>

#include <algorithm>
#include <cmath>
#include <source_location>
#include <string_view>
#include <utility>

namespace qelappsupport {
namespace {

namespace json = qelcore::serialization;
using qelcore::UTF8String;
using Lifetime = decltype(ZUAResponse::expires_in);

// A new text member needs only a row here, since the loop in ZUAResponseFromJSON takes each key
// and its member from this table.
constexpr std::pair<std::string_view, UTF8String ZUAResponse::*> kTextFields[] = {
    {"access_token", &ZUAResponse::access_token},
    {"countryCode", &ZUAResponse::countryCode},
    {"device_token", &ZUAResponse::device_token},
    {"displayName", &ZUAResponse::displayName},
    {"email", &ZUAResponse::email},
    {"first_name", &ZUAResponse::first_name},
    {"last_name", &ZUAResponse::last_name},
    {"name", &ZUAResponse::name},
    {"refresh_token", &ZUAResponse::refresh_token},
    {"jump", &ZUAResponse::jump},
    {"token_type", &ZUAResponse::token_type},
    {"userId", &ZUAResponse::userId},
    {"error", &ZUAResponse::error},
};

// Saturates at both ends.
Lifetime ReadLifetime(const json::JSONValue& inValue) {
    if (const auto* number = boost::any_cast<std::int64_t>(&inValue)) {
        // A negative lifetime counts as already over: -5 becomes 0.
        return Lifetime(std::max<std::int64_t>(*number, 0));
    }
    // The parser gives an integer that does not fit 64 bits as a real number.
    if (const auto* number = boost::any_cast<double>(&inValue); number && std::abs(*number) >= 0x1p63) {
        // A number such as 1e300 gives the longest lifetime, and -1e300 gives zero.
        return *number > 0 ? Lifetime::max() : Lifetime::zero();
    }
    return Lifetime(boost::any_cast<std::uint64_t>(inValue));
}

ZUAResponse ZUAResponseFromJSON(const json::JSONValue& inAnswer) {
    ZUAResponse response;
    for (const auto& [key, field] : kTextFields) {
        response.*field = json::ExtractOptionalPropertyOrEmpty<UTF8String>(inAnswer, key);
    }
    if (json::ObjectHasProperty(inAnswer, "expires_in")) {
        response.expires_in = ReadLifetime(*json::GetVariantInObject(inAnswer, "expires_in"));
    }
    return response;
}

} // namespace

void ZUADeserializeResponse(const UTF8String& inJSON, ZUAResponse& outResponse) {
    // Clearing comes first, so that no member of an earlier answer outlives an empty or unreadable
    // text.
    outResponse = {};
    if (inJSON.empty()) {
        return;
    }
    try {
        outResponse = ZUAResponseFromJSON(json::JSONParseOrThrow(inJSON));
    } catch (const json::parse_exception&) {
        const std::string description =
            qelcore::logging::LogException(std::current_exception(), std::source_location::current().function_name());
        QEL_ASSERT(false, description);
    }
}

} // namespace qelappsupport

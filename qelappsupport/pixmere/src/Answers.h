// The service's JSON answers, each read with Serializer<T>::FromUTF8String. The licence records are named as on the
// wire.
//
// A missing required member asserts and stays empty; a file of a search that lacks several asserts once. Malformed
// text, or a value of the wrong type, throws.
#pragma once

#include <qelappsupport/pixmere/SearchResults.h>
#include <qelcore/Export.h>
#include <qelcore/serialization/JSON.h>

#include <cstdint>
#include <map>

namespace qelappsupport::pixmere {

struct PurchaseDetails {
    qelcore::UTF8String state;
    qelcore::UTF8String license; // Empty unless a licence was granted.
    qelcore::UTF8String date;
    qelcore::ImmutableString url; // Redirects to the licensed file.
    qelcore::ImmutableString content_type;
    float width = 0;
    float height = 0;
    float duration = 0;
};

struct LicensedContentItem {
    qelcore::UTF8String content_id;
    qelcore::UTF8String size;
    PurchaseDetails purchase_details;
};

// The answer to a purchase.
struct LicenseResponse {
    std::map<qelcore::UTF8String, LicensedContentItem> contents; // By content ID.
};

struct Entitlement {
    std::int32_t quota = 0;
    bool has_credit_model = false;
    bool has_agency_model = false;
    bool is_tqe = false;
};

struct PurchaseOptions {
    qelcore::UTF8String state;
    bool requires_checkout = false; // But true if the service sends options without it.
    qelcore::UTF8String message;
    qelcore::ImmutableString url;
};

// What the member's profile says about one asset.
struct PixmereLicense {
    Entitlement available_entitlement;
    PurchaseOptions purchase_options;
};

// Reads a search answer as Serializer<search::Results> does, but only its first inMaxFiles files, and of them only the
// members that a result is read from: the rest is checked as JSON and never built. What it builds stays within budgets
// that every real answer fits; an answer that holds more fails with a parse_exception that says so.
QEL_EXPORT_PRIVATE search::Results ReadSearchAnswer(std::string_view inText, std::size_t inMaxFiles);

} // namespace qelappsupport::pixmere

namespace qelcore::serialization {

template <>
struct JSONConvert<qelappsupport::pixmere::search::Results> {
    QEL_EXPORT_PRIVATE static qelappsupport::pixmere::search::Results FromJSON(const JSONValue& inValue);
};

template <>
struct JSONConvert<qelappsupport::pixmere::LicenseResponse> {
    QEL_EXPORT_PRIVATE static qelappsupport::pixmere::LicenseResponse FromJSON(const JSONValue& inValue);
};

template <>
struct JSONConvert<qelappsupport::pixmere::PixmereLicense> {
    QEL_EXPORT_PRIVATE static qelappsupport::pixmere::PixmereLicense FromJSON(const JSONValue& inValue);
};

} // namespace qelcore::serialization

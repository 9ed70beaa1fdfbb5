#include <qelappsupport/analytics/src/transport/ValidationErrorEvent.h>

#include <qelcore/serialization/JSON.h>

namespace qelappsupport::analytics {

ZRMEvent BuildValidationErrorEvent(const ValidationResults& inResults) {
    using qelcore::serialization::GetJSONUTF8String;

    const bool hasRule = inResults.mRouting != Routing::NO_ROUTING;
    ZRMEvent event("DATA QUALITY", "Data Validation", "info", hasRule ? "data-key-mismatch" : "missing-event-rule");
    event.AddValue(inResults.mEventPath, ZRMDataPrivacy::kNotObfuscated);
    if (hasRule) {
        event.AddZRMData("qel", "unexpected_data_keys", GetJSONUTF8String(inResults.mUnexpectedExtraKeys));
        event.AddZRMData("qel", "missing_data_keys", GetJSONUTF8String(inResults.mMissingRequiredKeys));
    }
    return event;
}

bool IsValidationErrorPath(std::string_view inPath) {
    return inPath == "DATA QUALITY|Data Validation|info|missing-event-rule" ||
           inPath == "DATA QUALITY|Data Validation|info|data-key-mismatch";
}

} // namespace qelappsupport::analytics

/*
 * Puts the outcome of checking an event against the data dictionary into words. Both public
 * functions go through one routine and differ only in whether the values of the event's own fields
 * stand beside their keys. The routing in the results picks the layout: without routing the
 * event's own fields are listed, otherwise the missing and the extra keys, and then both functions
 * give the same text.
 */
#include <qelappsupport/analytics/ZRMEventStatus.h>

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/src/event/StampedFields.h>
#include <qelappsupport/analytics/src/event/ViolationReport.h>
#include <qelcore/string/CString.h>

#include <fmt/core.h>

namespace qelappsupport::analytics {
namespace {

using qelcore::string::UpToFirstNul;

enum class Values { kShown, kLeftOut };

std::string ListOwnFields(const ZRMEvent& inEvent, Values inValues) {
    std::string lines;
    for (const auto& [key, value] : inEvent.GetData()) {
        // Skipped whether or not values are shown, so the list under "Custom Metadata" can be
        // empty.
        if (IsHeadingKey(key) || key == "event.guid") {
            continue;
        }
        // A value with a NUL inside is shown only up to it: "ab\0cd" appears as "ab".
        lines += inValues == Values::kShown ? fmt::format("\t{} : {}\n", key, UpToFirstNul(value))
                                            : fmt::format("\t{}\n", key);
    }
    return lines;
}

// Keeps the order of the vector and any duplicates. An empty vector gives an empty string, so its
// heading then stands alone.
std::string ListKeys(const std::vector<std::string>& inKeys) {
    std::string lines;
    for (const std::string& key : inKeys) {
        lines += fmt::format("\t{}\n", key);
    }
    return lines;
}

qelcore::UTF8String Describe(const ZRMEvent& inEvent, const ValidationResults& inResults, Values inValues) {
    const std::string whereToLook =
        fmt::format("See {}\neventPath: {}\n", kDictionaryDocumentationLink.Get(), UpToFirstNul(inResults.mEventPath));
    if (inResults.mRouting == Routing::NO_ROUTING) {
        return fmt::format("Missing dictionary rule or routing == NOT_IMPLEMENTED\n{}Custom Metadata:\n{}", whereToLook,
                           ListOwnFields(inEvent, inValues));
    }
    return fmt::format("Mismatch in data elements between Data Dictionary and C++\n{}"
                       "Missing Required Data:\n{}Unexpected Extra Data:\n{}",
                       whereToLook, ListKeys(inResults.mMissingRequiredKeys), ListKeys(inResults.mUnexpectedExtraKeys));
}

} // namespace

qelcore::UTF8String GetDictionaryViolationDescription(const ZRMEvent& inEvent, const ValidationResults& inResults) {
    return Describe(inEvent, inResults, Values::kShown);
}

qelcore::UTF8String GetDictionaryViolationReport(const ZRMEvent& inEvent, const ValidationResults& inResults) {
    return Describe(inEvent, inResults, Values::kLeftOut);
}

} // namespace qelappsupport::analytics

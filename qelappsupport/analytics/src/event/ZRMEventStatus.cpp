#include <qelappsupport/analytics/ZRMEventStatus.h>

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/src/event/FieldKinds.h>
#include <qelcore/string/CString.h>

#include <fmt/core.h>

namespace qelappsupport::analytics {
namespace {

using qelcore::string::UpToFirstNul;

std::string ListOwnFields(const ZRMEvent& inEvent) {
    std::string lines;
    for (const auto& [key, value] : inEvent.GetData()) {
        if (!IsHeadingKey(key) && key != "event.guid") {
            lines += fmt::format("\t{} : {}\n", key, UpToFirstNul(value));
        }
    }
    return lines;
}

std::string ListKeys(const std::vector<std::string>& inKeys) {
    std::string lines;
    for (const std::string& key : inKeys) {
        lines += fmt::format("\t{}\n", key);
    }
    return lines;
}

} // namespace

qelcore::UTF8String GetDictionaryViolationDescription(const ZRMEvent& inEvent, const ValidationResults& inResults) {
    const std::string whereToLook =
        fmt::format("See {}\neventPath: {}\n", kDictionaryDocumentationLink.Get(), UpToFirstNul(inResults.mEventPath));
    if (inResults.mRouting == Routing::NO_ROUTING) {
        return fmt::format("Missing dictionary rule or routing == NOT_IMPLEMENTED\n{}Custom Metadata:\n{}", whereToLook,
                           ListOwnFields(inEvent));
    }
    return fmt::format("Mismatch in data elements between Data Dictionary and C++\n{}"
                       "Missing Required Data:\n{}Unexpected Extra Data:\n{}",
                       whereToLook, ListKeys(inResults.mMissingRequiredKeys), ListKeys(inResults.mUnexpectedExtraKeys));
}

} // namespace qelappsupport::analytics

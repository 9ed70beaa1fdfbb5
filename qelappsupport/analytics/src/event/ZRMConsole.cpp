/*
 * Prints events as trace lines for developers, with as many fields as the chosen detail admits.
 * SendToConsole hands copies of the event and its status to the main thread, where Print chooses
 * between a list of violations, a framed event for local routing and a plain one.
 */
#include <qelappsupport/analytics/ZRMConsole.h>

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/ZRMEventStatus.h>
#include <qelappsupport/analytics/src/event/StampedFields.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/threads/MainThread.h>

#include <boost/algorithm/string/replace.hpp>
#include <fmt/core.h>

namespace qelappsupport::analytics {
namespace {

constexpr std::string_view kLocalFrame = "***************************************************";
constexpr std::string_view kLocalBanner = "*  Routing is LOCAL. No data being sent to Orvik. *";
static_assert(kLocalFrame.size() == kLocalBanner.size());

template <typename... Args>
void PrintLine(fmt::format_string<Args...> inFormat, Args&&... inArgs) {
    QEL_TRACE(1, "zrm.analytics", fmt::format(inFormat, std::forward<Args>(inArgs)...) + '\n');
}

// Gives the threshold that PrintFields compares with the chosen detail. The table decides first,
// so the prefix test only matters for keys outside it: a sender's source.theme needs kMostDetails,
// as source.name does.
ZRMConsoleDetail LeastDetailThatShows(std::string_view inKey) {
    if (const StampedField* field = FindStampedField(inKey)) {
        return field->mShownFrom;
    }
    // Whatever describes the source is metadata, whoever added it.
    return inKey.starts_with("source.") ? ZRMConsoleDetail::kMostDetails : ZRMConsoleDetail::kUserAddedData;
}

void PrintFields(const ZRMEvent& inEvent, ZRMConsoleDetail inDetail, std::string_view inPrefix) {
    // The heading is printed at every detail. GetField answers empty for a field that was removed,
    // which leaves a gap between the bars.
    PrintLine("{}{}|{}|{}|{}\t{}", inPrefix, inEvent.GetField("event.workflow"), inEvent.GetField("event.subcategory"),
              inEvent.GetField("event.type"), inEvent.GetField("event.subtype"), inEvent.GetField("event.dts_start"));
    for (const auto& [key, value] : inEvent.GetData()) {
        if (LeastDetailThatShows(key) <= inDetail) {
            PrintLine("{}\t{} : {}", inPrefix, key, value);
        }
    }
}

void Print(const ZRMEvent& inEvent, const ValidationResults& inResults, ZRMConsoleDetail inDetail) {
    if (!inResults.IsValid()) {
        // A violation takes precedence over local routing and replaces the list of fields. The
        // prefix is repeated after each newline within the description. Unlike
        // GetDictionaryViolationReport, this form is not limited to the keys, so it belongs on the
        // console and not in an assertion.
        const qelcore::UTF8String description = GetDictionaryViolationDescription(inEvent, inResults);
        PrintLine("\nDICTERROR: \n{}", boost::algorithm::replace_all_copy(description, "\n", "\nDICTERROR: "));
    } else if (inResults.mRouting == Routing::LOCAL) {
        PrintLine("{}", kLocalFrame);
        PrintLine("{}", kLocalBanner);
        PrintFields(inEvent, inDetail, "* ");
        PrintLine("{}", kLocalFrame);
    } else {
        PrintFields(inEvent, inDetail, "");
    }
}

} // namespace

void SendToConsole(const ZRMEvent& inEvent, const ZRMEventStatus& inStatus, ZRMConsoleDetail inDetail) {
    // Everything is captured by value, because the caller's event and status may be gone when the
    // call runs.
    qelcore::threads::AsyncCallFromMainThread(
        [inEvent, inStatus, inDetail] { Print(inEvent, inStatus.mValidationResults, inDetail); });
}

} // namespace qelappsupport::analytics

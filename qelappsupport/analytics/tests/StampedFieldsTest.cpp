// The fields that the library stamps on every event are one list: what the transport stamps, what the validator admits
// without a rule, what the console shows apart from the sender's own fields, and what the host's guide lists.
#include <qelappsupport/analytics/src/event/StampedFields.h>

#include <qelappsupport/analytics/ZRMConsole.h>
#include <qelappsupport/analytics/ZRMTransport.h>
#include <tests/support/Files.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <gmock/gmock.h>

#include <regex>
#include <set>

namespace qelappsupport::analytics {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Keeps the order of kStampedFields, which the first test compares with the order of an event's
// fields. A level takes in the fields of the levels below it, so the default of kAllDetails gives
// the whole list.
std::vector<std::string> StampedKeys(ZRMConsoleDetail inShownFrom = ZRMConsoleDetail::kAllDetails) {
    std::vector<std::string> keys;
    for (const StampedField& field : kStampedFields) {
        if (field.mShownFrom <= inShownFrom) {
            keys.emplace_back(field.mKey);
        }
    }
    return keys;
}

// The recorder has to exist before the main thread is pumped, because that is when the console's
// lines are written. Without the pump Lines() would be read too early.
std::vector<std::string> Print(const qeltest::LoggedEvent& inEvent, ZRMConsoleDetail inDetail) {
    const qeltest::TraceRecorder trace("zrm.analytics", 1);
    SendToConsole(inEvent.mEvent, {inEvent.mResults}, inDetail);
    qeltest::PumpMainThread();
    return trace.Lines();
}

TEST(StampedFields, TheTransportStampsTheListWhichTheValidatorAdmitsAndTheConsoleKeepsApart) {
    const qeltest::AssertionRecorder assertions;
    auto validator = std::make_unique<ZRMValidator>();
    // The rule for "bare" names no fields of its own, so a stamped field that the validator did
    // not admit by itself would turn up in mUnexpectedExtraKeys.
    validator->ParseTaxonomyInPlace(R"({"Events": [{"workflow": "TEST", "subcategory": "Stamp", "type": "info",
        "children": [{"subtype": "bare", "routing": "GLOBAL_APPROVED"}]}]})");
    ZRMTransport transport(ZRMProverbialBit::kIfStableRelease, std::move(validator), nullptr, nullptr);
    const qeltest::EventRecorder events(transport);
    transport.SetPersistentProjectID("P", ZRMDataPrivacy::kNotObfuscated);
    transport.FinishInitAndStartSendingEvents({.mOrvikID = "ADA@OrvikID", .mEntitlementStatus = "paid"}, "session");
    transport.LogEvent(ZRMEvent("TEST", "Stamp", "info", "bare"));

    const qeltest::LoggedEvent event = events.All().at(0);
    EXPECT_TRUE(event.mResults.IsValid());
    EXPECT_THAT(event.mResults.mUnexpectedExtraKeys, IsEmpty());
    std::vector<std::string> keys;
    for (const auto& [key, value] : event.mEvent.GetData()) {
        keys.push_back(key);
    }
    // Compares two vectors, so a field that is missing, added or out of order in either the event
    // or the list fails here.
    EXPECT_EQ(keys, StampedKeys());

    const std::string heading = "TEST|Stamp|info|bare\t" + event.Field("event.dts_start") + "\n";
    // The project ID is in the stamped list as well, but it is shown from the lowest of these
    // levels. That leaves the heading and one line.
    EXPECT_THAT(Print(event, ZRMConsoleDetail::kUserAddedData), ElementsAre(heading, "\tqel.project_id : P\n"));
    std::vector<std::string> metadata{heading};
    for (const std::string& key : StampedKeys(ZRMConsoleDetail::kMostDetails)) {
        metadata.push_back("\t" + key + " : " + event.Field(key) + "\n");
    }
    EXPECT_THAT(Print(event, ZRMConsoleDetail::kMostDetails), ElementsAreArray(metadata));
    EXPECT_THAT(assertions.Messages(), IsEmpty());
}

TEST(StampedFields, TheHostsGuideListsEachOfThem) {
    const std::string guide = qeltest::ReadFile(qeltest::SourcePath("docs/host-guide.md"));
    const std::size_t section = guide.find("\n### Events\n");
    ASSERT_NE(section, std::string::npos);
    // The table runs from the first line after the heading that begins with a bar to the next
    // blank line. If no blank line follows, the count is so large that substr takes the rest of
    // the guide. If there is no table, substr throws and the test fails.
    const std::size_t table = guide.find("\n|", section);
    const std::string rows = guide.substr(table, guide.find("\n\n", table) - table);

    std::set<std::string> listed;
    // Takes only names in backquotes with one period between lower-case words, such as
    // `event.guid`, so other code words in the table are passed over.
    const std::regex key("`([a-z_]+\\.[a-z_]+)`");
    for (auto match = std::sregex_iterator(rows.begin(), rows.end(), key); match != std::sregex_iterator(); ++match) {
        listed.insert((*match)[1]);
    }
    const std::vector<std::string> stamped = StampedKeys();
    // As sets, the two must agree both ways: a field that the guide leaves out fails, and so does
    // one that it lists but nobody stamps. The order of the rows is free.
    EXPECT_EQ(listed, std::set<std::string>(stamped.begin(), stamped.end()));
}

} // namespace
} // namespace qelappsupport::analytics

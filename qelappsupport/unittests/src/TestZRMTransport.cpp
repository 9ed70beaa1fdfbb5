// Self-tests of the analytics transport. Each case has a transport of its own, with neither an SDK nor a sender, so
// nothing leaves the process.
#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <utest/TestBase.h>

#include <optional>
#include <vector>

namespace qelappsupport::unittests {
namespace {

using namespace analytics;
using qelcore::UTF8String;
using qelcore::config::ScopedSetting;
using enum ZRMDataPrivacy;

using Fields = std::vector<std::pair<std::string_view, std::string_view>>;
using Keys = std::vector<std::string>;
using ReceivedEvents = std::vector<std::pair<ZRMEvent, ZRMEventStatus>>;

// Tells an absent field from an empty one.
std::optional<std::string> FindField(const ZRMEvent& inEvent, std::string_view inKey) {
    // The iterator is compared with end() from a second GetData call, so both calls must give the
    // same map and not copies. The value is returned as a copy and may outlive the event.
    const auto field = inEvent.GetData().find(inKey);
    return field == inEvent.GetData().end() ? std::nullopt : std::optional(field->second);
}

void ExpectFields(const ZRMEvent& inEvent, const Fields& inExpected) {
    for (const auto& [key, value] : inExpected) {
        // An absent field is nullopt, which differs from every text. Expecting "" therefore means
        // that the field is present and empty.
        EXPECT_EQ(FindField(inEvent, key), value) << key;
    }
}

// The listener keeps a reference to the vector, so the vector has to exist for as long as the
// signal may fire. Event and status are copied, so they can be examined after the send.
void Record(ZRMTransport::EventSignal& ioSignal, ReceivedEvents& outEvents) {
    ioSignal.connect(
        [&](const ZRMEvent& inEvent, const ZRMEventStatus& inStatus) { outEvents.emplace_back(inEvent, inStatus); });
}

// The listener only ever sets the flag. A case that wants to look a second time has to clear it
// itself.
void Flag(ZRMTransport::EventSignal& ioSignal, bool& outFired) {
    ioSignal.connect([&](const ZRMEvent&, const ZRMEventStatus&) { outFired = true; });
}

ZRMEvent LaunchEvent() {
    return ZRMEvent("APP", "Lifecycle", "init", "launch");
}

// As a member of the fixture, this is constructed before SetUp runs, so the settings are in force
// when the transport is created.
struct ScopedClientConfig {
    ScopedSetting mName{qelcore::config::kClientName, "Test Product Name"};
    ScopedSetting mCode{qelcore::config::kBaseQAVCode, "TEST"};
    ScopedSetting mVersion{qelcore::config::kClientVersion, "0.1.0"};
    ScopedSetting mBuild{qelcore::config::kClientBuildNumber, "33434-Local-increment"};
};

// Leaves the transport waiting, and validating nothing.
template <typename Base>
class ZRMTransportTests : public Base {
protected:
    void SetUp() override {
        // A derived fixture may have prepared a validator already. Otherwise a new one without a
        // dictionary is used.
        if (!mValidator) {
            mValidator = std::make_unique<ZRMValidator>();
        }
        // The validator moves into the transport and mValidator is null from here on, so it has to
        // be filled beforehand.
        mTransport = std::make_unique<ZRMTransport>(ZRMProverbialBit::kIfStablePrerelease, std::move(mValidator),
                                                    nullptr, nullptr);
        // The plain validator has no rules to match events against, so violations must not count
        // in these cases.
        mTransport->SetDictionaryViolationPolicy(DictionaryViolationPolicy::kIgnore);
        mLicenseInfoData.mOrvikID = "NOPERSONGUID@OrvikID";
    }

    std::unique_ptr<ZRMTransport> mTransport;
    std::unique_ptr<ZRMValidator> mValidator;
    LicenseInfo::LicenseInfoData mLicenseInfoData;
    ScopedClientConfig mClientConfig;
};

// Takes the setup as it is, for cases where delivery matters and the dictionary does not.
class ZRMNoValidationTransportTests : public ZRMTransportTests<utest::TestBase> {};

TEST_F(ZRMNoValidationTransportTests, TestNormalInit) {
    bool eventRecieved = false;
    Flag(mTransport->GetDebuggingSignal(), eventRecieved);

    // Logged before the start, the event is held and no listener hears of it. The start below
    // releases it, which is what sets the flag.
    mTransport->LogEvent(LaunchEvent());
    EXPECT_TRUE(eventRecieved == false);
    // clang-format off
    EXPECT_TRUE(! mTransport->FinishInitComplete()); // The blank is in the text that a failure shows.
    // clang-format on

    mTransport->FinishInitAndStartSendingEvents(mLicenseInfoData, "some-session");
    EXPECT_TRUE(mTransport->FinishInitComplete());
    EXPECT_TRUE(eventRecieved == true);
}

TEST_F(ZRMNoValidationTransportTests, TestUpdateLicenseStatus) {
    bool eventRecieved = false;
    ReceivedEvents received;
    Flag(mTransport->GetDebuggingSignal(), eventRecieved);
    Record(mTransport->GetDebuggingSignal(), received);

    mTransport->LogEvent(LaunchEvent());
    EXPECT_TRUE(eventRecieved == false);
    EXPECT_TRUE(!mTransport->FinishInitComplete());

    mLicenseInfoData.mEntitlementStatus = "subscription string 1";
    // The held event is completed only now: it was logged before the license data was passed in,
    // yet it must carry both the service level and the user ID.
    mTransport->FinishInitAndStartSendingEvents(mLicenseInfoData, "BRAVELIN_SESSION_ID");
    EXPECT_TRUE(mTransport->FinishInitComplete());
    ASSERT_EQ(received.size(), 1u);
    ExpectFields(received[0].first,
                 {{"user.service_level", "subscription string 1"}, {"event.user_guid", "NOPERSONGUID@OrvikID"}});

    // Affects events logged from now on. The members not named here keep their defaults.
    mTransport->UpdateLicensingInfo(
        {.mOrvikID = "NOPERSONGUID2@OrvikID", .mEntitlementStatus = "subscription string 2"});
    mTransport->LogEvent(LaunchEvent());
    // The second event has arrived by the time LogEvent returns, so no waiting is needed once the
    // transport has started.
    ASSERT_EQ(received.size(), 2u);
    ExpectFields(received[1].first,
                 {{"user.service_level", "subscription string 2"}, {"event.user_guid", "NOPERSONGUID2@OrvikID"}});
    EXPECT_TRUE(eventRecieved == true);
}

// One row: the address and account type that go in, and the user type expected out, written as
// group, bar, account type.
struct UserTypeTestParams {
    const char* mEmailAddress;
    const char* mAccountType;
    const char* mTargetString;
};

// GoogleTest finds this by argument-dependent lookup and shows the address as the parameter.
// Without it, the struct would be printed as raw bytes.
void PrintTo(const UserTypeTestParams& inParams, std::ostream* outStream) {
    *outStream << testing::PrintToString(std::string(inParams.mEmailAddress));
}

// School domains count at several levels, such as ac.uk, edu.au and k12.wa.us, but city.wa.us does
// not, so a state's domain alone is not enough. An address with no @, such as "" or ".", gives an
// empty text without even the bar. One with an @ but no recognised domain gives Other, and an
// empty account type then leaves "Other|".
constexpr UserTypeTestParams kUserTypes[] = {
    {"caroline@orvik.example", "Type 1", "Orvik|Type 1"},
    {"caroline@notorvik.example", "Type 3", "Other|Type 3"},
    {"caroline@sample.ac.uk", "Type 3", "Edu|Type 3"},
    {"caroline@sample.tec.mn.us", "Type 3", "Edu|Type 3"},
    {"caroline@sample.edu.au", "Type 3", "Edu|Type 3"},
    {"caroline@sample.cc.or.us", "Type 3", "Edu|Type 3"},
    {"caroline@sample.k12.wa.us", "Type 3", "Edu|Type 3"},
    {"caroline@sample.city.wa.us", "Type 2", "Other|Type 2"},
    {"", "", ""},
    {"abc@", "", "Other|"},
    {"@@@@@@", "", "Other|"},
    {"@abc", "", "Other|"},
    {"@.", "", "Other|"},
    {".", "", ""},
};

// Sets the mail domains that the table relies on. The address at notorvik.example must come out as
// Other, so ending in the same letters as the first domain is not a match.
class ZRMUserTypeTests : public ZRMTransportTests<utest::ParamTestBase<UserTypeTestParams>> {
    ScopedSetting mMailDomain{kMakerMailDomain, "orvik.example"};
    ScopedSetting mTestMailDomain{kMakerTestMailDomain, "orviktest.example"};
};

TEST_P(ZRMUserTypeTests, TestUserType) {
    bool eventRecieved = false;
    ReceivedEvents received;
    Flag(mTransport->GetDebuggingSignal(), eventRecieved);
    Record(mTransport->GetDebuggingSignal(), received);

    mTransport->LogEvent(LaunchEvent());
    EXPECT_TRUE(eventRecieved == false);
    EXPECT_TRUE(!mTransport->FinishInitComplete());

    // Address and account type have to be in place before the start, because that is when the held
    // event gets its user type.
    mLicenseInfoData.mUserID = GetParam().mEmailAddress;
    mLicenseInfoData.mAccountType = GetParam().mAccountType;
    mTransport->FinishInitAndStartSendingEvents(mLicenseInfoData, "BRAVELIN_SESSION_ID");
    EXPECT_TRUE(mTransport->FinishInitComplete());
    ASSERT_EQ(received.size(), 1u);
    ExpectFields(received[0].first, {{"qel.user_type", GetParam().mTargetString}});
}

// Makes one test per row, numbered from 0 in table order, for example
// ZRMUserTypeBasic/ZRMUserTypeTests.TestUserType/0 for the first address. A new row in the middle
// shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(ZRMUserTypeBasic, ZRMUserTypeTests, testing::ValuesIn(kUserTypes));

// The checks are in ZRMUserTypeTests. The name stays for those who select it.
TEST_F(ZRMNoValidationTransportTests, TestUserType) {}

// Checks the stored text on the event itself first, then that an event with such a value is held
// and released like any other. It starts the transport, so it can be used once per fixture.
template <typename T>
void initWithValueUnitTest(ZRMTransport& ioTransport, const T& inValue, std::string_view inExpectedValue) {
    bool eventRecieved = false;
    Flag(ioTransport.GetDebuggingSignal(), eventRecieved);

    ZRMEvent event = LaunchEvent();
    event.AddValue(inValue, kNotObfuscated);
    ExpectFields(event, {{"event.value", inExpectedValue}});

    ioTransport.LogEvent(event);
    EXPECT_TRUE(eventRecieved == false);
    // Empty license data is enough to start and to release the held event.
    ioTransport.FinishInitAndStartSendingEvents({}, "some-session");
    EXPECT_TRUE(eventRecieved == true);
}

TEST_F(ZRMNoValidationTransportTests, TestInitWithStringValue) {
    initWithValueUnitTest(*mTransport, UTF8String("test"), "test");
}

TEST_F(ZRMNoValidationTransportTests, TestInitWithUintValue) {
    // The u suffix makes this an unsigned argument, which must be stored without any sign or
    // suffix.
    initWithValueUnitTest(*mTransport, 10u, "10");
}

TEST_F(ZRMNoValidationTransportTests, SendBehaviors) {
    bool debugEventRecieved = false;
    bool uploadEventRecieved = false;
    Flag(mTransport->GetDebuggingSignal(), debugEventRecieved);
    Flag(mTransport->GetUploadingSignal(), uploadEventRecieved);
    EXPECT_TRUE(mTransport->IsLogging() == true);

    mTransport->LogEvent(LaunchEvent());
    // Ends the waiting with uploads barred: the held event goes to the debugging listener only.
    mTransport->FinishInitNoLoggingAllowed();
    EXPECT_TRUE(debugEventRecieved == true);
    EXPECT_TRUE(uploadEventRecieved == false);
    EXPECT_TRUE(mTransport->IsLogging() == true);

    // A new signal has no listeners. The uploading one is still connected, but with uploads barred
    // it does not count, so IsLogging turns false.
    mTransport->GetDebuggingSignal() = ZRMTransport::EventSignal();
    EXPECT_TRUE(mTransport->IsLogging() == false);

    // Both flags are cleared because the listeners never do so, and the debugging listener has to
    // be connected again on the new signal.
    debugEventRecieved = uploadEventRecieved = false;
    Flag(mTransport->GetDebuggingSignal(), debugEventRecieved);
    mTransport->LogEvent(LaunchEvent());
    EXPECT_TRUE(uploadEventRecieved == false);
    EXPECT_TRUE(debugEventRecieved == true);
    EXPECT_TRUE(mTransport->IsLogging() == true);

    // Connecting another uploading listener after the fact does not lift the bar.
    Flag(mTransport->GetUploadingSignal(), uploadEventRecieved);
    mTransport->LogEvent(LaunchEvent());
    EXPECT_TRUE(uploadEventRecieved == false);
}

// Counts events, and those among them that have one path.
class TestEventHandler {
public:
    // Keeps a view and not a copy, so the text must outlive the handler. A string literal does.
    explicit TestEventHandler(std::string_view inPath) : mPath(inPath) {}

    void operator()(const ZRMEvent& inEvent, const ZRMEventStatus&) {
        ++mTotalCount;
        // The path is the event's four parts joined with bars, as in APP|Lifecycle|init|launch,
        // and must match as a whole.
        mHitCount += ZRMValidator::BuildEventPath(inEvent) == mPath ? 1 : 0;
    }

    int GetHitCount() const { return mHitCount; }
    int GetTotalCount() const { return mTotalCount; }

private:
    std::string_view mPath;
    int mHitCount = 0;
    int mTotalCount = 0;
};

TEST_F(ZRMNoValidationTransportTests, EventIntegrity) {
    TestEventHandler eventTrap("APP|Lifecycle|init|launch");
    // std::ref makes the signal call this very object. Passed by value, a copy would do the
    // counting and the checks below would read 0.
    mTransport->GetUploadingSignal().connect(std::ref(eventTrap));

    mTransport->LogEvent(LaunchEvent());
    EXPECT_TRUE(eventTrap.GetHitCount() == 0);

    mTransport->FinishInitAndStartSendingEvents(mLicenseInfoData, "BRAVELIN_SESSION_ID");
    EXPECT_TRUE(eventTrap.GetHitCount() == 1);
    ASSERT_EQ(eventTrap.GetTotalCount(), 1);

    // Only the workflow differs, which is enough to miss the path: the total rises to 2 and the
    // hits stay at 1.
    mTransport->LogEvent(ZRMEvent("NOPE", "Lifecycle", "init", "launch"));
    EXPECT_TRUE(eventTrap.GetHitCount() == 1);
    EXPECT_TRUE(eventTrap.GetTotalCount() == 2);
}

TEST_F(ZRMNoValidationTransportTests, OrvikIDAndSessionID) {
    ReceivedEvents debugging;
    ReceivedEvents uploading;
    Record(mTransport->GetDebuggingSignal(), debugging);
    Record(mTransport->GetUploadingSignal(), uploading);

    mTransport->LogEvent(LaunchEvent());
    mLicenseInfoData.mEntitlementStatus = "subscription";
    mTransport->FinishInitAndStartSendingEvents(mLicenseInfoData, "bravelinsessionid");

    // Both signals must deliver the same completed event, so one set of checks covers the two
    // lists. The braces copy the vectors, which is harmless as they are only read.
    for (const ReceivedEvents& received : {debugging, uploading}) {
        ASSERT_EQ(received.size(), 1u);
        ExpectFields(received[0].first, {{"event.user_guid", "NOPERSONGUID@OrvikID"},
                                         {"event.session_guid", "bravelinsessionid"},
                                         {"user.service_level", "subscription"}});
    }
}

// Four rules, told apart by type and subtype. The one for type|subtype is LOCAL and the other
// three are GLOBAL_APPROVED. The data list of a rule names the keys that an event must have and
// may have: a key short or a key extra is a mismatch. Only with-project-id lists qel.project_id.
constexpr char kDictionary[] =
    R"({"Data":[{"key":"qel.test_data","comments":"Test Data"},{"key":"qel.second_data","comments":"Test Data"}],)"
    R"("Events":[)"
    R"({"workflow":"DATA LIVES","subcategory":"Subcat","type":"type","subtype":"subtype",)"
    R"("routing":"LOCAL","data":["qel.test_data","qel.second_data"]},)"
    R"({"workflow":"DATA LIVES","subcategory":"Subcat","type":"orvik","subtype":"subtype",)"
    R"("routing":"GLOBAL_APPROVED","data":["qel.test_data","qel.second_data"]},)"
    R"({"workflow":"DATA LIVES","subcategory":"Subcat","type":"orvik","subtype":"approved-too",)"
    R"("routing":"GLOBAL_APPROVED","data":["qel.test_data","qel.second_data"]},)"
    R"({"workflow":"DATA LIVES","subcategory":"Subcat","type":"orvik","subtype":"with-project-id",)"
    R"("routing":"GLOBAL_APPROVED","data":["qel.test_data","qel.second_data","qel.project_id"]}]})";

constexpr char kProjectID[] = "project-id-867-5309";

// A transport that has the dictionary above, reports violations without asserting, and has started.
class ZRMValidatingTransportTests : public ZRMTransportTests<utest::TestBase> {
protected:
    void SetUp() override {
        // The validator must have its dictionary before the base SetUp moves it into the
        // transport. Afterwards the pointer here is null.
        mValidator = std::make_unique<ZRMValidator>();
        mValidator->ParseTaxonomyInPlace(kDictionary);
        ZRMTransportTests::SetUp();
        // Replaces the kIgnore that the base has just set, so it must come after the base call.
        mTransport->SetDictionaryViolationPolicy(DictionaryViolationPolicy::kSendErrorEvent);
        Record(mTransport->GetDebuggingSignal(), mReceivedEvents);
        Record(mTransport->GetUploadingSignal(), mUploadingReceivedEvents);
        // Started last, with both lists already connected. The cases can thus read their events
        // straight after logging.
        mTransport->FinishInitAndStartSendingEvents(mLicenseInfoData, "bravelinsessionid");
    }

    // Both values are arbitrary, as the dictionary checks keys. Another second key produces two
    // faults at once: qel.second_data is missing and the new key is unexpected.
    static ZRMEvent TestEvent(const char* inSubcategory, const char* inType, const char* inSubtype,
                              const char* inSecondKey = "second_data") {
        ZRMEvent event("DATA LIVES", inSubcategory, inType, inSubtype);
        event.AddZRMData("qel", "test_data", 1);
        event.AddZRMData("qel", inSecondKey, 2);
        return event;
    }

    void Log(const char* inType, const char* inSubtype, const char* inSecondKey = "second_data") {
        mTransport->LogEvent(TestEvent("Subcat", inType, inSubtype, inSecondKey));
    }

    // An index past the end throws and so fails the test, instead of reading beyond the list.
    const ZRMEvent& Event(std::size_t inIndex) const { return mReceivedEvents.at(inIndex).first; }
    const ValidationResults& Results(std::size_t inIndex) const {
        return mReceivedEvents.at(inIndex).second.mValidationResults;
    }

    // Of the one event that arrived, which must be valid.
    std::optional<std::string> ProjectIDOfOnlyEvent() const {
        // EXPECT is used because an ASSERT returns without a value and cannot stand in a function
        // that returns one. With no event at all, Results(0) throws.
        EXPECT_EQ(mReceivedEvents.size(), 1u);
        EXPECT_TRUE(Results(0).IsValid());
        return FindField(Event(0), "qel.project_id");
    }

    ReceivedEvents mReceivedEvents;
    ReceivedEvents mUploadingReceivedEvents;
};

TEST_F(ZRMValidatingTransportTests, EventInDictionary) {
    Log("type", "subtype");

    ASSERT_EQ(mReceivedEvents.size(), 1u);
    // Any routing at all means that a rule with this path was found.
    ASSERT_NE(Results(0).mRouting, Routing::NO_ROUTING);
    ExpectFields(Event(0), {{"event.workflow", "DATA LIVES"},
                            {"event.subcategory", "Subcat"},
                            {"event.type", "type"},
                            {"event.subtype", "subtype"}});
}

TEST_F(ZRMValidatingTransportTests, MissingRule) {
    // No rule has this subcategory. The transport sends a report of its own first, at index 0, and
    // then the event, at index 1; just one of the two is uploaded.
    mTransport->LogEvent(TestEvent("NO MATCH", "type", "subtype"));

    ASSERT_EQ(mUploadingReceivedEvents.size(), 1u);
    ASSERT_EQ(mReceivedEvents.size(), 2u);
    ASSERT_EQ(Results(1).mRouting, Routing::NO_ROUTING);
    EXPECT_EQ(ZRMValidator::BuildEventPath(Event(0)), "DATA QUALITY|Data Validation|info|missing-event-rule");
    // The report carries the path of the event that had no rule.
    ExpectFields(Event(0), {{"event.value", "DATA LIVES|NO MATCH|type|subtype"}});
    // Without a rule there is nothing to compare keys with, so the report must not have these
    // fields at all.
    EXPECT_FALSE(FindField(Event(0), "qel.missing_data_keys"));
    EXPECT_FALSE(FindField(Event(0), "qel.unexpected_data_keys"));
}

TEST_F(ZRMValidatingTransportTests, DataMismatch) {
    // The rule wants test_data and second_data. The event has test_data and second_data_extra, so
    // each list of faults gets one key.
    Log("orvik", "approved-too", "second_data_extra");

    ASSERT_EQ(mReceivedEvents.size(), 2u);
    ASSERT_FALSE(Results(1).IsValid());
    // Unlike an event without a rule, one with wrong keys is still uploaded, along with its
    // report.
    ASSERT_EQ(mUploadingReceivedEvents.size(), 2u);
    ASSERT_EQ(Results(1).mMissingRequiredKeys, Keys{"qel.second_data"});
    ASSERT_EQ(Results(1).mUnexpectedExtraKeys, Keys{"qel.second_data_extra"});
    EXPECT_EQ(ZRMValidator::BuildEventPath(Event(0)), "DATA QUALITY|Data Validation|info|data-key-mismatch");
    ExpectFields(Event(0), {{"event.value", "DATA LIVES|Subcat|orvik|approved-too"},
                            {"qel.missing_data_keys", R"(["qel.second_data"])"},
                            {"qel.unexpected_data_keys", R"(["qel.second_data_extra"])"}});
    // The unexpected key is taken off the event before it is sent and the expected one stays. The
    // validation results still name the key that was removed.
    ASSERT_FALSE(FindField(Event(1), "qel.second_data_extra"));
    ASSERT_TRUE(FindField(Event(1), "qel.test_data"));
}

TEST_F(ZRMValidatingTransportTests, RoutingTest) {
    Log("type", "subtype");
    Log("orvik", "subtype");
    Log("orvik", "approved-too", "second_data_extra");

    // Three events and one report make four for debugging. The LOCAL event is not uploaded, which
    // leaves three: the orvik|subtype event, the report and the mismatched event.
    ASSERT_EQ(mReceivedEvents.size(), 4u);
    ASSERT_EQ(mUploadingReceivedEvents.size(), 3u);
    const auto& [firstUploaded, itsStatus] = mUploadingReceivedEvents[0];
    EXPECT_EQ(ZRMValidator::BuildEventPath(firstUploaded), "DATA LIVES|Subcat|orvik|subtype");
    EXPECT_EQ(itsStatus.mValidationResults.mRouting, Routing::GLOBAL_APPROVED);
    EXPECT_EQ(ZRMValidator::BuildEventPath(Event(0)), "DATA LIVES|Subcat|type|subtype");
    EXPECT_EQ(Results(0).mRouting, Routing::LOCAL);
    EXPECT_EQ(ZRMValidator::BuildEventPath(Event(1)), "DATA LIVES|Subcat|orvik|subtype");
    EXPECT_EQ(Results(1).mRouting, Routing::GLOBAL_APPROVED);
}

TEST_F(ZRMValidatingTransportTests, AddPersistentProjectIDNoObsfucation) {
    Log("type", "subtype");
    // Applies to events logged from here until the ID is cleared, so only the middle one of the
    // three may carry it.
    mTransport->SetPersistentProjectID(kProjectID, kNotObfuscated);
    Log("orvik", "subtype");
    mTransport->ClearPersistentProjectID();
    Log("orvik", "approved-too");

    // Three events and no report: the rule for orvik|subtype does not list qel.project_id, yet the
    // persistent ID is not treated as unexpected.
    ASSERT_EQ(mReceivedEvents.size(), 3u);
    ASSERT_FALSE(FindField(Event(0), "qel.project_id"));
    ASSERT_EQ(FindField(Event(1), "qel.project_id"), kProjectID);
    ASSERT_FALSE(FindField(Event(2), "qel.project_id"));
}

TEST_F(ZRMValidatingTransportTests, AddPersistentProjectIDDictionaryError) {
    // This rule requires a project ID and none has been set, so the key counts as missing and a
    // report precedes the event.
    Log("orvik", "with-project-id");

    ASSERT_EQ(mReceivedEvents.size(), 2u);
    ASSERT_FALSE(Results(1).IsValid());
    ASSERT_EQ(Results(1).mMissingRequiredKeys, Keys{"qel.project_id"});
    ASSERT_EQ(Results(1).mUnexpectedExtraKeys, Keys{});
    EXPECT_EQ(ZRMValidator::BuildEventPath(Event(0)), "DATA QUALITY|Data Validation|info|data-key-mismatch");
    ExpectFields(Event(0), {{"qel.missing_data_keys", R"(["qel.project_id"])"}});
}

TEST_F(ZRMValidatingTransportTests, AddPersistentProjectIDDictionaryOK) {
    mTransport->SetPersistentProjectID(kProjectID, kNotObfuscated);
    // The event itself has no project ID. That it is valid shows that the persistent one is added
    // before the keys are checked.
    Log("orvik", "with-project-id");

    ASSERT_EQ(ProjectIDOfOnlyEvent(), kProjectID);
}

TEST_F(ZRMValidatingTransportTests, AddPersistentProjectIDSetZRMEventCollision) {
    mTransport->SetPersistentProjectID(kProjectID, kNotObfuscated);
    ZRMEvent event = TestEvent("Subcat", "orvik", "with-project-id");
    // The event's own project ID must win over the persistent one, and the event must remain
    // valid.
    event.AddZRMData("qel", "project_id", "project-id-on-zrmevent");
    {
        // The same key now comes from two sources. Asserts are off for this call alone, so others
        // in the case still show.
        const qelcore::debug::ScDisableAsserts duplicateKeyIsExpected;
        mTransport->LogEvent(event);
    }

    ASSERT_EQ(ProjectIDOfOnlyEvent(), "project-id-on-zrmevent");
}

TEST_F(ZRMValidatingTransportTests, AddPersistentProjectIDSetTwice) {
    mTransport->SetPersistentProjectID("project-id-first", kNotObfuscated);
    // The second call replaces the first ID, with no need to clear it in between.
    mTransport->SetPersistentProjectID(kProjectID, kNotObfuscated);
    Log("orvik", "with-project-id");

    ASSERT_EQ(ProjectIDOfOnlyEvent(), kProjectID);
}

TEST_F(ZRMValidatingTransportTests, AddPersistentProjectIDObfuscated) {
    mTransport->SetPersistentProjectID(kProjectID, kUGCPIIObfuscated);
    Log("orvik", "with-project-id");

    const std::optional<std::string> projectID = ProjectIDOfOnlyEvent();
    // Presence is checked first, because an absent field would also differ from the plain ID and
    // pass the next check.
    ASSERT_TRUE(projectID);
    ASSERT_NE(projectID, kProjectID);
}

TEST_F(ZRMValidatingTransportTests, SessionSequence) {
    Log("type", "subtype");
    Log("orvik", "subtype");
    Log("orvik", "approved-too");

    ASSERT_EQ(mReceivedEvents.size(), 3u);
    ASSERT_TRUE(Results(0).IsValid());
    // Events are numbered from 1 in the order they were logged, and the number is stored as text.
    // Routing makes no difference: the LOCAL event takes 1 and the approved one after it takes 2.
    ASSERT_EQ(FindField(Event(0), "qel.session_sequence"), "1");
    ASSERT_EQ(FindField(Event(1), "qel.session_sequence"), "2");
}

} // namespace
} // namespace qelappsupport::unittests

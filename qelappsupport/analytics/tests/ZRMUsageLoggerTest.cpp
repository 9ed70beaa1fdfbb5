// The whole road, from the facade through the development binding to an ingestion service over TLS.
#include <qelappsupport/analytics/ZRMUsageLogger.h>

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/SplunkLogger.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMHelpers.h>
#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/AssertionObserver.h>
#include <qelcore/threads/Shutdown.h>
#include <qelnet/http/RequestProcessor.h>
#include <tests/support/DeveloperKeys.h>
#include <tests/support/Files.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/AnalyticsHost.h>
#include <tests/support/analytics/IngestionService.h>

#include <gmock/gmock.h>

#include <malloc.h>

#include <latch>
#include <set>
#include <thread>

namespace qelappsupport::analytics {
namespace {

using qelcore::appstatemanager::AppState;
using qeltest::EventRecorder;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using ConsentStatus = ZRMAdvancedAnalyticsLibraryAPI::DesktopAppUsageConsentStatus;

// Runs the usage logger as a host would and checks what arrives at a local ingestion service. The
// fixture prepares the settings, making the application builds the pipeline, and pumping the main
// thread lets the decision about uploads fall. Until then events are held, and afterwards they go
// to the recorders and, if allowed, to both the SDK binding and the direct sender. The order of
// consent, sign-in and application matters, because some calls made too early are forgotten. The
// last test ends whole processes while threads are still logging.
constexpr char kDictionary[] = R"({"Events": [
    {"workflow": "TEST", "subcategory": "Road", "type": "info", "routing": "GLOBAL_APPROVED", "children": [
        {"subtype": "plain"},
        {"subtype": "valued", "data": ["event.value"]},
        {"subtype": "local", "routing": "LOCAL"}]}]})";

// The subtype picks the rule: "plain" and "valued" inherit the routing of their parent, "local"
// replaces it, and an unknown one has no rule.
void Log(const char* inSubtype) {
    ZRMUsageLogger::LogEvent("TEST", "Road", "info", inSubtype);
}

using qeltest::SetDeveloperKey;

// The callers here do this before they make the application, so that the pipeline is built in the
// chosen mode.
void SetPorvaneAuth(bool inEnabled) {
    SetDeveloperKey(feature::GetDebugDatabaseOverrideKey(kPorvaneAuthFeature), inEnabled ? "" : "0");
}

// Reads the number after the last space of the instance's description. Needs a running pipeline
// with an instance: without a pipeline the text stays empty, no space is found and substr throws.
std::size_t CountEventsAtBinding() {
    std::string description;
    ZRMUsageLogger::WithTransportLogger(
        [&](ZRMTransport* inTransport) { description = inTransport->GetAdvancedAPIInstance()->GetDescription(); });
    return std::stoul(description.substr(description.rfind(' ')));
}

// A host that has set everything that events need to leave.
class RoadTest : public testing::Test {
protected:
    RoadTest() {
        qeltest::WriteFile(mDictionaries / "test.ddj", kDictionary);
        // Copies the shipped dictionaries next to the test's own, so that the events the
        // application logs by itself have rules as well.
        std::filesystem::copy(qeltest::SourcePath("qelappsupport/analytics/zrm_dictionaries"), mDictionaries.Path());
        kDictionaryFolder.Set(mDictionaries.Path().native());
        // With both transports on, each uploaded event should reach the binding and the service,
        // and the tests can compare the two counts.
        SetDeveloperKey(kSendViaBothTransportsKey);
        feature::SetEntitlementForFeatures(feature::FeatureEntitlement::kExternalUser);
        // The last argument holds the SDK keys. A test below repeats the call without it and then
        // expects no uploads at all.
        ZRMUsageLogger::InitializeZRMUsageLogger("key", "project", ZRMProverbialBit::kIfStableRelease, {});
    }

    // The function runs while the application is being made, when the pipeline exists but the
    // decision has not fallen. Events logged in it are therefore held and replayed.
    static void OnPipelineBuilt(std::function<void()> inFunction) {
        qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier, std::move(inFunction));
    }

    static void SignIn() { LicenseInfo::RegisterLicenseInfo("ADA@OrvikID", "ada@school.edu", "paid"); }

    void Start(OptOut inConsent) {
        SignIn();
        // Consent is given only once the pipeline exists, because an opt-in before that is
        // forgotten.
        OnPipelineBuilt([=] { ZRMUsageLogger::SetOptOut(inConsent); });
        mApplication.emplace();
        // A failure here leaves Start() but not the test that called it, which goes on to its own
        // checks.
        ASSERT_TRUE(qeltest::PumpUntilAnalyticsDecided());
    }

    // The requests that arrive before one that is sent now has been answered.
    std::size_t CountRequestsSoFar() {
        std::latch answered(1);
        // The marker is a GET, so it is not among the POSTs counted below.
        qelnet::http::GetGlobalRequestProcessor()->GET(
            qelcore::Guid::CreateUnique(), [&](const auto&...) { answered.count_down(); },
            mService.Server().Url("/marker"));
        // Waits without a time limit, so the server must be answering; a held one has to be
        // released first. The callback refers to the latch on this stack, which is another reason
        // not to return early.
        answered.wait();
        return std::ranges::count(mService.Server().Requests(), "POST", &qeltest::HttpRequest::mMethod);
    }

    qeltest::TempDir mDictionaries;
    qeltest::AssertionRecorder mAssertions;
    qeltest::IngestionService mService;
    EventRecorder mEvents;
    EventRecorder mUploads{EventRecorder::Signal::kUploading};
    // The last member, and so the first to be destroyed: the application ends while the service,
    // the recorders and the dictionary folder are still there.
    std::optional<qelcore::config::Application> mApplication;
};

TEST_F(RoadTest, EventsHeldUntilTheDecisionArriveCheckedHashedAndNumbered) {
    OnPipelineBuilt([] {
        Log("local");
        ZRMEvent personal("TEST", "Road", "info", "valued");
        personal.AddValue("my diary", ZRMDataPrivacy::kUGCPIIObfuscated);
        ZRMUsageLogger::LogEvent(personal);
        // The rule for "plain" lists no data, so this value breaks it. The event has to arrive
        // without the value, along with a report about it.
        ZRMUsageLogger::LogEvent("TEST", "Road", "info", "plain", qelcore::UTF8String("stowaway"));
    });
    // Turns off the assertion about the broken rule, so that the last check can demand that there
    // were none.
    SetDeveloperKey(kDisableDictionaryAssertsKey);
    Start(OptOut::kOptedIn);

    const std::vector<std::string> paths = mEvents.Paths();
    const auto report = std::ranges::find(paths, "DATA QUALITY|Data Validation|info|data-key-mismatch");
    ASSERT_NE(report, paths.end());
    // The report is broadcast directly before the event it is about.
    EXPECT_EQ(report[1], "TEST|Road|info|plain");

    // Pairs number and path, and keeps duplicates. An event that is lost, sent twice or renumbered
    // makes the two sets differ, while the order of arrival, which may vary, does not matter.
    std::multiset<std::pair<std::string, std::string>> expected;
    for (const qeltest::LoggedEvent& event : mEvents.All()) {
        if (event.mPath != "TEST|Road|info|local") {
            expected.emplace(event.Field("qel.session_sequence"), event.mPath);
        }
    }
    decltype(expected) arrived;
    for (const qeltest::IngestedEvent& event : mService.WaitForEvents("", expected.size())) {
        arrived.emplace(event.mData.at("qel.session_sequence"), event.mPath);
        EXPECT_THAT(event.mRequest.mBody, Not(testing::AnyOf(HasSubstr("my diary"), HasSubstr("stowaway"))));
    }
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(CountEventsAtBinding(), expected.size());
    // The diary entry arrives as a hash of 64 hexadecimal digits.
    EXPECT_THAT(mService.Events("TEST|Road|info|valued").at(0).mData.at("event.value"),
                testing::MatchesRegex("[0-9A-F]{64}"));
    EXPECT_THAT(mAssertions.Expressions(), IsEmpty());
}

TEST_F(RoadTest, ACleanRunBreaksNoRuleAndAssertsNothing) {
    Start(OptOut::kOptedIn);
    // Although the host opted in, the logger's own answer stays unknown while the SDK is
    // responsible for the identity.
    EXPECT_EQ(ZRMUsageLogger::GetOptOut(), OptOut::kUnknown) << "left to the SDK";
    mApplication->EnterEventLoop();
    for (const int state : {0, 10, 11, 12, 13, 14}) {
        SetState(static_cast<AppState>(state));
    }
    mApplication->Quit();

    std::string states;
    for (const qeltest::LoggedEvent& event : mUploads.Find("APP|State|enter|")) {
        states += event.Field("event.subtype") + " ";
    }
    // The names are joined in the order of the uploads, so a state that is missing, repeated or
    // out of order changes the text.
    EXPECT_EQ(states, "initialized-state event-loop-running-state app-running-state activated-state deactivated-state "
                      "will-sleep-state did-wake-up-state prepare-to-quit-state will-terminate-state "
                      "event-loop-terminated-state ");
    EXPECT_EQ(mUploads.Find("APP|Lifecycle|licensing|complete").size(), 1u);
    EXPECT_EQ(mUploads.Find("PERFORMANCE|Lifecycle|complete|init-data-dictionaries").at(0).Field("content.count"), "2");
    EXPECT_THAT(mEvents.Violations(), IsEmpty());
    EXPECT_THAT(mAssertions.Expressions(), IsEmpty());
    // The return value tells whether there was a pipeline to call the function with; after the
    // quit there is none.
    EXPECT_FALSE(ZRMUsageLogger::WithTransportLogger([](ZRMTransport*) {}));
}

TEST_F(RoadTest, TheShortFormsLogValuesAndNothingEverThrows) {
    SetPorvaneAuth(false);
    // Events are held only once a pipeline exists. This one comes earlier and is dropped.
    Log("plain");
    ZRMUsageLogger::SetOptOut(OptOut::kOptedIn); // forgotten, as the lack of a second call's assertion shows
    Start(OptOut::kOptedIn);
    EXPECT_THAT(mEvents.Find("TEST"), IsEmpty()) << "logged before there was a pipeline";
    EXPECT_TRUE(ZRMUsageLogger::UserOptedIn());

    // Logs one value and reads back the text it became, from the latest matching event.
    const auto log = [&](const auto& inValue) {
        ZRMUsageLogger::LogEvent("TEST", "Road", "info", "valued", inValue);
        return mEvents.Find("TEST").back().Field("event.value");
    };
    EXPECT_EQ(log(-5), "-5");
    // The largest 32-bit unsigned value, which would come out as -1 if it passed through a signed
    // type.
    EXPECT_EQ(log(4294967295u), "4294967295");
    // A float is written with 12 significant digits and a double with 17. The float differs from
    // 22/7 from the seventh decimal on, so its text shows that it was not computed as a double.
    EXPECT_EQ(log(22.0f / 7), "3.14285707474");
    EXPECT_EQ(log(22.0 / 7), "3.1428571428571428");

    // The capital letter makes the building of the event fail, which the helper catches. The user
    // ID without an at sign makes a valid event fail later, in LogEvent itself.
    Log("Capital");
    LicenseInfo::RegisterLicenseInfo("no at sign", "", "");
    Log("plain");

    // The events that report the assertions, on another thread, fail in the same way.
    std::vector<std::string> messages = mAssertions.Messages();
    // Drops adjacent repeats, since the number of failing reports is not fixed.
    messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
    EXPECT_THAT(messages, ElementsAre("Exception Caught in ZRMUsageLogger::LogEvent(helper)",
                                      "Exception Caught in ZRMUsageLogger::LogEvent"));
}

// The parameter says whether the consent comes before the user.
class UnauthenticatedTest : public RoadTest, public testing::WithParamInterface<bool> {};

TEST_P(UnauthenticatedTest, TheDecisionWaitsForConsentAndUserAndThenFollowsTheUser) {
    const auto consent = [] { ZRMUsageLogger::SetOptOut(OptOut::kOptedIn); };
    SetPorvaneAuth(false);
    mApplication.emplace();
    Log("plain");
    // Gives one of the two answers. The event logged before must stay held, even after the
    // dictionaries are read and the main thread has run.
    GetParam() ? consent() : SignIn();
    qelcore::threads::StopPreTerminationExecutors(); // Waits for the dictionaries.
    qeltest::PumpMainThread();
    EXPECT_EQ(mEvents.Count(), 0u);

    // The second answer brings the decision within the call itself; the main thread is not pumped
    // again before the result is checked.
    GetParam() ? SignIn() : consent();
    // The held event was replayed before this change of user, so it carries the first user's ID
    // and type, and only the event that follows carries the new one.
    LicenseInfo::RegisterLicenseInfo("BOB@OrvikID", "", "");
    Log("plain");

    const auto events = mUploads.Find("TEST");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Field("event.user_guid") + " " + events[0].Field("qel.user_type"), "ADA@OrvikID Edu|");
    EXPECT_EQ(events[1].Field("event.user_guid"), "BOB@OrvikID");
}

INSTANTIATE_TEST_SUITE_P(ConsentFirst, UnauthenticatedTest, testing::Bool());

TEST_F(RoadTest, ABrokenDictionaryDoesNotBlockTheDecision) {
    // Valid JSON, but "Events" is not an array, so the reading fails at the contents. The failure
    // is asserted and the decision still falls.
    qeltest::WriteFile(mDictionaries / "z.ddj", R"({"Events": 7})");
    Start(OptOut::kOptedIn);
    Log("plain");

    EXPECT_EQ(mUploads.Find("TEST").size(), 1u);
    EXPECT_THAT(
        mAssertions.Messages(),
        testing::Contains("Exception reading bundled data dictionaries from disk: Failure reading data dictionary"));
}

TEST_F(RoadTest, OfAnEventWithoutARuleOnlyItsPathAndKeysLeaveInTheReportsAboutIt) {
    SetPorvaneAuth(false);
    InitializeSplunkLogger("logs");
    Start(OptOut::kOptedIn);
    ZRMEvent event("TEST", "Road", "info", "unheard-of");
    // The word "diary" occurs in this value and in no key, which makes it easy to search for in
    // the requests.
    event.AddZRMData("content", "path", "/home/ada/Private/diary.txt");
    ZRMUsageLogger::LogEvent(event);

    const auto reports = mService.WaitForEvents("OPERATIONAL|Stability|info|error-encountered");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0].mData.at("event.error_desc"),
                HasSubstr("eventPath: TEST|Road|info|unheard-of\nCustom Metadata:\n\tcontent.path\n"));
    // Waits for the batched log as well. Without it the loop below could run before that request
    // arrives and would check too little.
    mService.WaitForBatched("Assertion failed");
    for (const qeltest::HttpRequest& request : mService.Server().Requests()) {
        EXPECT_THAT(request.mBody, Not(HasSubstr("diary"))) << request.mPath;
    }
    // The full value may appear in the description that stays on this machine.
    EXPECT_THAT(mEvents.Violations(), ElementsAre(HasSubstr("\tcontent.path : /home/ada/Private/diary.txt\n")))
        << "the console's description is whole";
}

TEST_F(RoadTest, WithoutSDKKeysNothingIsUploaded) {
    ZRMUsageLogger::InitializeZRMUsageLogger("key", "project", ZRMProverbialBit::kIfStableRelease);
    Start(OptOut::kOptedIn);
    Log("plain");

    // The event is still broadcast locally; only the uploads are missing.
    EXPECT_EQ(mEvents.Find("TEST").size(), 1u);
    EXPECT_EQ(mUploads.Count() + CountRequestsSoFar(), 0u);
}

TEST_F(RoadTest, TheDeveloperKeyOverrulesAnOptOut) {
    SetDeveloperKey(kAlwaysSendKey);
    Start(OptOut::kOptedOut);
    // Repeats the opt-out after the decision, and the key still prevails.
    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    Log("plain");

    EXPECT_EQ(mService.WaitForEvents("TEST").size(), 1u);
}

TEST_F(RoadTest, AServiceThatNeverAnswersBlocksNoLoggingAndDelaysAQuitByASecond) {
    // Held before the start, so that not even the first upload gets an answer.
    mService.Server().Hold();
    Start(OptOut::kOptedIn);
    ASSERT_TRUE(mService.Server().WaitForHeld(1));
    for (int i = 0; i < 200; ++i) { // More than there are connections.
        Log("plain");
    }
    const auto quitTime = std::chrono::steady_clock::now();
    mApplication->Quit();

    // The quit gives the open requests a grace period of at least a second. That all 200 events
    // are on the uploading signal shows that logging did not wait for the service.
    EXPECT_GE(std::chrono::steady_clock::now() - quitTime, std::chrono::seconds(1));
    EXPECT_EQ(mUploads.Find("TEST").size(), 200u);
}

TEST_F(RoadTest, AnOptOutCancelsTheRequestsUnderWayAndDropsThoseBehindThem) {
    constexpr std::size_t kInFlight = 32;
    const qeltest::TraceRecorder endings("qelnet");
    mService.Server().Hold();
    Start(OptOut::kOptedIn);
    for (int i = 0; i < 200; ++i) {
        Log("plain");
    }
    // Makes sure that every connection is in use, so that the opt-out finds both requests under
    // way and events waiting behind them.
    ASSERT_TRUE(mService.Server().WaitForHeld(kInFlight));

    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    // The endings have to be seen before the server is released, or a request could end with a
    // normal answer and hide a missing cancellation.
    EXPECT_EQ(endings.WaitFor(kInFlight).size(), kInFlight);
    mService.Server().Release();
    // The service still sees the 32 requests that had reached it, but none of the events that
    // waited.
    EXPECT_EQ(CountRequestsSoFar(), kInFlight);
}

TEST_F(RoadTest, AServiceThatTakesEventsAndNeverAnswersHoldsABoundedBacklogThatLeavesOnceItAnswers) {
    constexpr std::size_t kInFlight = 32;
    constexpr std::size_t kWaiting = 500;
    constexpr std::size_t kLogged = 20'000;
    const qelcore::config::ScopedSetting limit(kWaitingUploadLimit, std::to_string(kWaiting));
    const qeltest::TraceRecorder traces("qelappsupport.analytics.ZRMSendToIngest");
    std::vector<std::string> uploaded; // The numbers of the events that reached the sender, in order.
    // Reserved before the measurement, so that the growth of this list is not mistaken for the
    // sender's memory.
    uploaded.reserve(kLogged + 1'000);
    const auto takeRecords = [&] { // The recorders' copies would hide what the sender keeps.
        mEvents.Take();
        for (const qeltest::LoggedEvent& event : mUploads.Take()) {
            uploaded.push_back(event.Field("qel.session_sequence"));
        }
    };
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        // Large blocks that are mapped separately are counted apart from the rest, hence the sum.
        // It is signed because the difference taken later may be negative.
        return static_cast<std::ptrdiff_t>(info.uordblks + info.hblkhd);
    };

    mService.Server().Hold();
    Start(OptOut::kOptedIn);
    // Together with the events of the start-up these fill all the connections, so that what
    // follows has to wait or be dropped.
    for (std::size_t i = 0; i < kInFlight; ++i) {
        Log("plain");
    }
    ASSERT_TRUE(mService.Server().WaitForHeld(kInFlight));
    takeRecords();
    const std::ptrdiff_t bytesBefore = heapInUse();
    for (std::size_t i = 1; i <= kLogged; ++i) {
        Log("plain");
        // The last round, 20,000, is a multiple of 1,000, so the recorders are empty when the heap
        // is measured.
        if (i % 1'000 == 0) {
            takeRecords();
        }
    }
    const std::ptrdiff_t bytesKept = heapInUse() - bytesBefore;
    // The bound is 500 * 4,096 = 2,048,000 bytes, about 102 for each event logged, too little for
    // a sender that keeps them all.
    EXPECT_LT(bytesKept, static_cast<std::ptrdiff_t>(kWaiting * 4'096))
        << bytesKept / static_cast<std::ptrdiff_t>(kLogged) << " bytes for each event logged";
    EXPECT_THAT(traces.Lines(), ElementsAre(HasSubstr("Dropping new events, to let at most 500 wait to be sent "
                                                      "(analytics.waiting_upload_limit)")));

    mService.Server().Release();
    // 32 under way and 500 waiting make 532 events that must arrive.
    const std::size_t accepted = kInFlight + kWaiting;
    ASSERT_TRUE(mService.Server().WaitForRequests(accepted));
    // Logged after the backlog has left, so it must be accepted again. It also ends the dropping,
    // which brings the line with the total.
    Log("plain");
    takeRecords();
    ASSERT_TRUE(mService.Server().WaitForRequests(accepted + 1));

    // The first 532 events to reach the sender, and the one logged after the release.
    std::vector<std::string> expected(uploaded.begin(), uploaded.begin() + accepted);
    expected.push_back(uploaded.back());
    std::vector<std::string> arrived;
    for (const qeltest::IngestedEvent& event : mService.Events()) {
        arrived.push_back(event.mData.at("qel.session_sequence"));
    }
    // Several connections deliver side by side, so only the set of numbers is compared and not
    // their order.
    std::ranges::sort(expected);
    std::ranges::sort(arrived);
    EXPECT_EQ(arrived, expected) << "the oldest wait, and the newest are dropped";
    // If 20,040 events had reached the sender, 20,040 - 1 - 532 = 19,507 would have been dropped.
    const std::string dropped = std::to_string(uploaded.size() - 1 - accepted);
    EXPECT_THAT(traces.Lines(), ElementsAre(HasSubstr("Dropping"),
                                            HasSubstr("Dropped " + dropped + " new events, to let at most 500")));
}

TEST_F(RoadTest, AnEventThatTerminationOvertakesIsNotTakenForOneWithoutConsent) {
    Start(OptOut::kOptedIn);
    ASSERT_TRUE(ZRMUsageLogger::WithTransportLogger([](ZRMTransport* ioTransport) {
        // Termination begins while the callback holds the pipeline, so the event comes to a
        // transport that no longer sends although consent was given. That must not raise the
        // assertion meant for a lack of consent.
        SetState(AppState::kTerminating);
        ioTransport->LogEvent(ZRMEvent("TEST", "Road", "info", "plain"));
    }));
    EXPECT_THAT(mAssertions.Expressions(), IsEmpty());
}

TEST_F(RoadTest, EachOfManyEventsLoggedAcrossTheDecisionIsBroadcastOnce) {
    constexpr int kThreads = 8;
    constexpr int kEventsEach = 12'500;
    struct Tally {
        // One counter for each of the 8 * 12,500 = 100,000 events, and 100 more for those that the
        // application logs itself. A number beyond that makes at() throw.
        std::vector<std::atomic<int>> mByNumber = std::vector<std::atomic<int>>(kThreads * kEventsEach + 100);
        std::atomic<std::size_t> mTotal = 0;
    };
    // Shared with the slot, which belongs to the transport and may outlive this function.
    const auto tally = std::make_shared<Tally>();
    // Room for all the threads' events, so that none is dropped if the decision comes late.
    const qelcore::config::ScopedSetting holdAll(kHeldEventLimit, std::to_string(kThreads * kEventsEach));

    SetDeveloperKey(kSendViaBothTransportsKey, "false");
    SetPorvaneAuth(false);
    SignIn();
    mApplication.emplace();
    ZRMUsageLogger::WithTransportLogger([&](ZRMTransport* ioTransport) {
        // Removes the recorders, which would otherwise store a copy of each of the 100,000 events.
        ioTransport->GetDebuggingSignal().disconnect_all_slots();
        ioTransport->GetUploadingSignal().disconnect_all_slots();
        ioTransport->GetUploadingSignal().connect([tally](const ZRMEvent& inEvent, const ZRMEventStatus&) {
            // Numbers start at 1 and the counters at index 0.
            ++tally->mByNumber.at(std::stoul(std::string(inEvent.GetField("qel.session_sequence"))) - 1);
            ++tally->mTotal;
        });
    });
    {
        std::latch underWay(kThreads);
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                for (int event = 0; event < kEventsEach; ++event) {
                    Log("plain");
                    // Each thread counts down once, after its 101st event; a count of 0 does
                    // nothing. The decision thus falls after all the threads have begun, while
                    // they are likely still logging.
                    underWay.count_down(event == 100 ? 1 : 0);
                }
            });
        }
        underWay.wait();
        ZRMUsageLogger::SetOptOut(OptOut::kOptedIn);
        EXPECT_TRUE(qeltest::PumpUntilAnalyticsDecided());
    }

    const std::ptrdiff_t total = tally->mTotal;
    EXPECT_GT(total, kThreads * kEventsEach);
    // The first counters, as many as there were broadcasts, must all be exactly 1. An event sent
    // twice shows as 2 and a skipped number as 0. The threads have been joined at the end of the
    // block above, so the counters no longer change through them.
    EXPECT_EQ(std::count(tally->mByNumber.begin(), tally->mByNumber.begin() + total, 1), total);
    EXPECT_THAT(mAssertions.Expressions(), IsEmpty());
}

// Runs each case with the SDK's authentication off and on. The consent that the SDK asks for is
// always granted, so it must be the host's own opt-out that stops the uploads.
class ConsentTest : public RoadTest, public testing::WithParamInterface<bool> {
protected:
    ConsentTest() {
        SetPorvaneAuth(GetParam());
        ZRMAdvancedAnalyticsLibraryAPI::SetDesktopAppUsageConsentStatusFn([] { return ConsentStatus::kGranted; });
    }
};

TEST_P(ConsentTest, NothingLeavesForAUserWhoOptedOutAtStartUpEvenAfterAnOptIn) {
    Start(OptOut::kOptedOut);
    mApplication->EnterEventLoop();
    EXPECT_EQ(ZRMUsageLogger::GetOptOut(), OptOut::kOptedOut);
    EXPECT_THAT(mAssertions.Expressions(), IsEmpty());
    Log("plain");
    ZRMUsageLogger::SetOptOut(OptOut::kOptedIn);
    Log("plain");

    EXPECT_EQ(mEvents.Find("TEST").size(), 2u);
    // None of the counts can be negative, so a sum of 0 means that the signal, the binding and the
    // service each got nothing.
    EXPECT_EQ(mUploads.Count() + CountEventsAtBinding() + CountRequestsSoFar(), 0u);
}

TEST_P(ConsentTest, AnOptOutGivenBeforeTheApplicationHoldsFromTheFirstEvent) {
    // Unlike an opt-in, an opt-out given before the application exists is remembered, and it also
    // covers the event that is held before the decision.
    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    ZRMUsageLogger::SetOptOut(OptOut::kUnknown); // forgotten
    OnPipelineBuilt([] { Log("plain"); });
    SignIn();
    mApplication.emplace();
    ASSERT_TRUE(qeltest::PumpUntilAnalyticsDecided());
    mApplication->EnterEventLoop();
    Log("plain");

    EXPECT_EQ(ZRMUsageLogger::GetOptOut(), OptOut::kOptedOut);
    EXPECT_EQ(mEvents.Find("TEST").size(), 2u);
    EXPECT_EQ(mUploads.Count() + CountEventsAtBinding() + CountRequestsSoFar(), 0u);
    EXPECT_THAT(mAssertions.Expressions(), IsEmpty());
}

TEST_P(ConsentTest, NothingNewLeavesAfterALaterOptOut) {
    Start(OptOut::kOptedIn);
    const std::size_t sent = mUploads.Count();
    // Waits until everything sent so far has arrived, so that a late request is not taken for one
    // sent after the opt-out.
    ASSERT_EQ(mService.WaitForEvents("", sent).size(), sent);

    // The repeated call asserts, and assertions are reported as events.
    const auto reporter = qelcore::debug::ObserveAssertions([](const auto&) { Log("plain"); });
    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    Log("plain");

    // One event comes from the observer, in the middle of the call to SetOptOut, and one from the
    // line after it. Neither may leave, so the opt-out must be in force before the assertion is
    // raised.
    EXPECT_EQ(mEvents.Find("TEST").size(), 2u);
    EXPECT_EQ(CountEventsAtBinding(), sent);
    EXPECT_EQ(CountRequestsSoFar(), sent);
    EXPECT_THAT(mAssertions.Expressions(), ElementsAre(StartsWith("mOptOutReady == false")));
}

TEST_P(ConsentTest, AnOptOutDuringTheReplayStopsTheEventAtHandAndTheRest) {
    OnPipelineBuilt([] {
        Log("plain");
        Log("plain");
        ZRMUsageLogger::WithTransportLogger([](ZRMTransport* ioTransport) {
            // The slot runs when the replay announces the first event for upload, before it is
            // handed to the binding or the sender. Both must look at the consent again after the
            // signal, or this event would still leave.
            ioTransport->GetUploadingSignal().connect(
                [](const auto&...) { ZRMUsageLogger::SetOptOut(OptOut::kOptedOut); });
        });
    });
    Start(OptOut::kOptedIn);

    EXPECT_EQ(mEvents.Find("TEST").size(), 2u);
    EXPECT_EQ(CountEventsAtBinding() + CountRequestsSoFar(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PorvaneAuth, ConsentTest, testing::Bool());

// Threads that log valid and invalid events, to a service that is not there, are still at it when the process ends.
[[noreturn]] void ExitWhileLogging(bool inQuitFirst) {
    // Static, because the detached threads go on using it after this function's frame is gone.
    static std::atomic<int> sLogged = 0;
    SetDeveloperKey(kSendViaBothTransportsKey);
    SetDeveloperKey(kDisableDictionaryAssertsKey);
    kIngestionHost.Set("127.0.0.1:1");
    ZRMUsageLogger::InitializeZRMUsageLogger("key", "project", ZRMProverbialBit::kIfStableRelease, {});
    qelcore::config::Application application;
    for (int i = 0; i < 4; ++i) {
        std::thread([] {
            for (;; ++sLogged) {
                // A valid event and one without a rule take turns, so the reporting of violations
                // is also under way when the process ends.
                LogZRMAppLicensingComplete();
                Log("unheard-of");
            }
        }).detach();
    }
    // Remembers the count at the time of the call and waits for more than 20 further rounds, which
    // proves that the threads are still making progress and not stuck.
    const auto logSome = [] { return qeltest::WaitUntil([from = sLogged.load()] { return sLogged > from + 20; }); };

    bool succeeded = qeltest::PumpUntilAnalyticsDecided() && logSome();
    if (inQuitFirst) {
        application.Quit();
        // Logging must go on without blocking after the quit, when there is no pipeline any more.
        succeeded = succeeded && logSome();
    }
    // Runs the static destructors while the threads are still logging. The exit code tells the
    // parent whether each wait succeeded.
    std::exit(succeeded ? 0 : 1);
}

TEST(RoadDeathTest, LoggingAcrossTerminationAndExitNeitherCrashesNorHangs) {
    // Each case runs in a child process, so its exit and its endless threads do not touch the test
    // program. A crash ends the child with a signal and not with code 0.
    EXPECT_EXIT(ExitWhileLogging(true), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitWhileLogging(false), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace qelappsupport::analytics

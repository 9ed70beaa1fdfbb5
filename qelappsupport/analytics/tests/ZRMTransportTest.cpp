// What the shipped self-tests leave out: the SDK, failures, threads and the direct sender.
#include <qelappsupport/analytics/ZRMTransport.h>

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/config/Settings.h>
#include <qelcore/serialization/JSON.h>
#include <qelnet/Request.h>
#include <tests/support/DeveloperKeys.h>
#include <tests/support/Files.h>
#include <tests/support/PeakMemory.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/AnalyticsHost.h>
#include <tests/support/analytics/IngestionService.h>

#include <gmock/gmock.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <regex>
#include <string>
#include <thread>

namespace qelappsupport::analytics {
namespace {

using qelcore::appstatemanager::AppState;
using qeltest::EventRecorder;
using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Lt;
using testing::Not;
using testing::StartsWith;
using API = ZRMAdvancedAnalyticsLibraryAPI;

// Drives a transport directly and checks what comes out of its signals, its direct sender and the
// SDK behind it. Events logged before FinishInitAndStartSendingEvents are held, and that call
// replays them through the same signals that later events take. One recorder therefore sees what
// is broadcast locally and another what is about to be uploaded, and both must be connected before
// the replay to catch it. Tests of the direct sender add an ingestion service and read the
// requests it got. Tests of the SDK register a binding whose factory returns a fake that writes
// into a vector of the fixture.
constexpr auto kBit = ZRMProverbialBit::kIfStableRelease;
const LicenseInfo::LicenseInfoData kUser{.mOrvikID = "ADA@OrvikID", .mEntitlementStatus = "paid"};

// The default path has a rule in Validator(). A subtype such as "first" or "unheard-of" has none,
// which is how tests provoke a dictionary violation.
ZRMEvent Event(const char* inSubtype = "approved") {
    return ZRMEvent("TEST", "Road", "info", inSubtype);
}

// Neither rule lists data keys, so an event that carries event.value breaks its rule even though
// its path is known. The "local" subtype has a rule too, but its routing keeps it from the
// uploads.
std::unique_ptr<ZRMValidator> Validator() {
    auto validator = std::make_unique<ZRMValidator>();
    validator->ParseTaxonomyInPlace(
        R"({"Events": [{"workflow": "TEST", "subcategory": "Road", "type": "info", "children": [
        {"subtype": "approved", "routing": "GLOBAL_APPROVED"}, {"subtype": "local", "routing": "LOCAL"}]}]})");
    return validator;
}

// The transport gets neither SDK keys nor a status callback, so these tests cover it without an
// instance. Members are destroyed in reverse order: the recorders go before the transport they
// listen to, and mAssertions outlives them all and still hears what the transport asserts on its
// way out.
class ZRMTransportTest : public testing::Test {
protected:
    qeltest::AssertionRecorder mAssertions;
    ZRMTransport mTransport{kBit, Validator(), nullptr, nullptr};
    EventRecorder mEvents{mTransport};
    EventRecorder mUploads{mTransport, EventRecorder::Signal::kUploading};
};

TEST_F(ZRMTransportTest, AnEventThatThrowsInTheReplayDoesNotTakeTheOthersWithIt) {
    qeltest::LogRecorder log;
    // The slot must be connected before the replay. Numbers follow the order of logging, so it
    // throws for the first event, which then never gets as far as the uploading signal, while the
    // second passes through both signals.
    mTransport.GetDebuggingSignal().connect([](const ZRMEvent& inEvent, const ZRMEventStatus&) {
        if (inEvent.GetField("qel.session_sequence") == "1") {
            throw std::runtime_error("broken slot");
        }
    });
    mTransport.LogEvent(Event());
    mTransport.LogEvent(Event());
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");

    ASSERT_EQ(mUploads.Count(), 1u);
    EXPECT_EQ(mUploads.All()[0].Field("qel.session_sequence"), "2");
    // The exception is neither passed on to the caller nor lost: it leaves one log entry.
    EXPECT_EQ(log.Count(), 1u);
}

TEST_F(ZRMTransportTest, WhileTheDecisionWaitsOnlyTheNewestEventsAreHeldInTheirOrder) {
    constexpr std::size_t kLimit = 1'000;
    constexpr std::size_t kLogged = 50'000;
    const qelcore::config::ScopedSetting limit(kHeldEventLimit, "1000");
    const qeltest::TraceRecorder traces("qelappsupport.analytics.ZRMTransport");

    // Counts the bytes in use in the allocator, so that the difference below shows what the
    // transport keeps and not what it allocated and freed in between.
    const std::size_t bytesBefore = mallinfo2().uordblks;
    for (std::size_t i = 0; i < kLogged; ++i) {
        mTransport.LogEvent(Event());
    }
    const std::size_t bytesHeld = mallinfo2().uordblks - bytesBefore;
    // Dropping starts with the 1,001st event, yet the trace is written once, when the final count
    // is known.
    EXPECT_THAT(traces.Lines(), IsEmpty()) << "nothing is said before the decision";
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");

    std::vector<std::string> numbers;
    for (const qeltest::LoggedEvent& event : mEvents.All()) {
        numbers.push_back(event.Field("qel.session_sequence"));
    }
    std::vector<std::string> newest(kLimit);
    // The counter starts at 50,000 - 1,000 = 49,000 and is raised before use, which gives "49001"
    // to "50000". Comparing whole vectors checks the choice of events and their order together.
    std::ranges::generate(newest, [number = kLogged - kLimit]() mutable { return std::to_string(++number); });
    EXPECT_EQ(numbers, newest);
    // The bound is 1,000 * 2,048 = 2,048,000 bytes, or about 40 for each of the 50,000 events
    // logged. A transport that kept the dropped events as well could not stay below it.
    EXPECT_LT(bytesHeld, kLimit * 2'048) << bytesHeld / kLogged << " bytes for each event logged";
    EXPECT_THAT(traces.Lines(), ElementsAre(HasSubstr("Dropped the 49000 oldest of the events")));

    // A second call must neither replay events nor repeat the trace, since the count of dropped
    // events has been reported already.
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    EXPECT_EQ(traces.Lines().size(), 1u) << "a second end of the wait has nothing to report";
}

TEST_F(ZRMTransportTest, LocalOnlyIsForGood) {
    // The first decision wins. The later FinishInitAndStartSendingEvents changes nothing, not even
    // the session ID, as the placeholder in the recorded event shows.
    mTransport.FinishInitNoLoggingAllowed();
    mTransport.LogEvent(Event());
    // Connected after the local-only decision and counted along with mUploads, so the result does
    // not depend on when a listener joined.
    const EventRecorder laterUploads(mTransport, EventRecorder::Signal::kUploading);
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    mTransport.LogEvent(Event());

    ASSERT_EQ(mEvents.Count(), 2u);
    EXPECT_EQ(mEvents.All()[0].Field("event.session_guid"), "BRAVELIN_SESSION_ID_NOT_SET");
    EXPECT_EQ(mUploads.Count() + laterUploads.Count(), 0u);
}

TEST_F(ZRMTransportTest, AUserWhoSignsOutBecomesAnonymousAndLosesNoEvents) {
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    // An empty licence replaces the user but not the decision: the event is still uploaded, with a
    // placeholder ID and the old session, and without a service level.
    mTransport.UpdateLicensingInfo({});
    mTransport.LogEvent(Event());

    const qeltest::LoggedEvent event = mUploads.All().at(0);
    EXPECT_EQ(event.Field("event.user_guid"), "NOPERSONGUID@OrvikID");
    EXPECT_EQ(event.Field("event.session_guid"), "session");
    EXPECT_FALSE(event.Has("user.service_level"));
}

TEST_F(ZRMTransportTest, UserTypesIgnoreCaseAndAnUnsetDomainMatchesNobody) {
    kMakerTestMailDomain.Set("Test.Example");
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    // The setting and the address differ in case and still match. "a@" has an empty domain, which
    // must not equal a domain setting that was left empty. "x.EDU" counts as a school by its
    // ending, while a bare "edu" or "ac.uk" has nothing in front of that ending and stays
    // "Other|".
    for (const auto& [address, type] : {std::pair{"a@TEST.example", "Orvik|"},
                                        {"a@", "Other|"},
                                        {"a@x.EDU", "Edu|"},
                                        {"a@edu", "Other|"},
                                        {"a@ac.uk", "Other|"}}) {
        mTransport.UpdateLicensingInfo({.mUserID = address});
        mTransport.LogEvent(Event());
        // Take() also empties the recorder, so index 0 is the event of this round.
        EXPECT_EQ(mEvents.Take().at(0).Field("qel.user_type"), type) << address;
    }
}

TEST_F(ZRMTransportTest, TheAssertionAboutAMissingRuleNamesTheEventsKeysButNoValueAndNotTheUser) {
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    ZRMEvent event = Event("unheard-of");
    event.AddValue(7, ZRMDataPrivacy::kNotObfuscated);
    mTransport.LogEvent(event);

    EXPECT_THAT(mAssertions.Expressions(), ElementsAre("inDataDictionaryResults.IsValid()"));
    // The digit may not occur anywhere in the message. The key user_guid, which the transport adds
    // and the caller did not, has to be missing as well.
    EXPECT_THAT(mAssertions.Messages(),
                ElementsAre(AllOf(HasSubstr("eventPath: TEST|Road|info|unheard-of\nCustom Metadata:\n\tevent.value\n"),
                                  Not(HasSubstr("7")), Not(HasSubstr("user_guid")))));
}

TEST_F(ZRMTransportTest, ReportingAViolationBlocksNoOtherThreadAndDoesNotRecurse) {
    // With this policy an event that breaks a rule causes an error event that carries the path of
    // the offender in event.value. Those reports are what mUploads collects here.
    mTransport.SetDictionaryViolationPolicy(DictionaryViolationPolicy::kSendErrorEvent);
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    mTransport.GetUploadingSignal().connect([&](const ZRMEvent& inReport, const ZRMEventStatus&) {
        if (inReport.GetField("event.value").ends_with("first")) {
            // The slot runs while "first" is being reported. It waits for a second thread that
            // logs an offender of its own, so a lock held by the transport during the broadcast
            // would make this join hang.
            std::jthread([&] { mTransport.LogEvent(Event("other-thread")); }).join();
            // Logged from within a report on the same thread, this offender gets an assertion
            // instead of a report, which ends the recursion after one step.
            mTransport.LogEvent(Event("same-thread"));
        }
    });
    mTransport.LogEvent(Event("first"));
    mTransport.LogEvent(Event("afterwards"));

    std::vector<std::string> reported;
    for (const qeltest::LoggedEvent& report : mUploads.All()) {
        reported.push_back(report.Field("event.value"));
    }
    // "other-thread" is reported although the first thread is in the middle of a report, so the
    // guard against recursion does not reach across threads. "afterwards" shows that the guard is
    // lifted again when the report is done.
    EXPECT_THAT(reported,
                ElementsAre("TEST|Road|info|first", "TEST|Road|info|other-thread", "TEST|Road|info|afterwards"));
    EXPECT_THAT(mAssertions.Expressions(), ElementsAre("!m_sendingErrorEvent"));
}

TEST_F(ZRMTransportTest, TheDirectSenderPostsEachEventInTheServicesFormat) {
    using namespace qelcore::serialization;
    qeltest::IngestionService service;
    // Without consent the call asserts and installs nothing. Had it installed a sender, its key
    // could turn up in the request checked below.
    EnableSendToIngest(mTransport, "refused", "refused", false); // Nobody has opted in.
    EnableSendToIngest(mTransport, "the-key", "the-project", true);
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    mTransport.LogEvent(Event());

    const qeltest::HttpRequest request = service.WaitForEvents("TEST").at(0).mRequest;
    EXPECT_EQ(request.mMethod + " " + request.mTarget, "POST /ingest");
    EXPECT_EQ(request.Header("x-api-key"), "the-key");
    EXPECT_EQ(request.Header("cache-control"), "no-cache");
    EXPECT_EQ(request.Header("content-type"), "application/json");
    // Compares the body as text, so the order of the members counts as well. The data must equal
    // the JSON of the event that the uploading signal showed. The comparison stops after the first
    // digit of the time, the rest of which changes from run to run.
    EXPECT_THAT(request.mBody,
                StartsWith(R"({"events":[{"data":)" + GetJSONUTF8String(mUploads.All().at(0).mEvent.GetData()) +
                           R"(,"environment":"prod","ingesttype":"porvane","project":"the-project","requestHeaders":{)"
                           R"("connection":"","content-length":"","content-type":"","host":"",)"
                           R"("user-agent":"qelappsupport-online-0.1.0","x-app-name":"","x-forwarded-for":"",)"
                           R"("x-forwarded-host":"","x-forwarded-port":"","x-forwarded-proto":"","x-request-id":""},)"
                           R"("time":"2)"));
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("should not call SendIngestEvent when opted-out"));
}

// The host's guide shows an ingestion service what it will receive: the event's members, each as it is sent, but for
// the event's fields, of which it shows a few, and the time, which it shows in its form.
TEST_F(ZRMTransportTest, TheGuideShowsTheBodyThatTheDirectSenderPosts) {
    using namespace qelcore::serialization;
    // Turns a body into one line per member so that two bodies can be compared. Members with
    // stable values are kept whole, while data and time are reduced to their form, because their
    // contents differ between the guide and a real upload.
    const auto describe = [](const JSONValue& inBody) {
        std::vector<std::string> members;
        for (const auto& [name, value] : AsObject(*AsArray(*AsObject(inBody).at("events")).at(0))) {
            if (name == "data") {
                // Numbers and flags have to be sent as strings too, so a single field of another
                // type changes the line.
                const bool allText = std::ranges::all_of(AsObject(*value), [](const auto& inField) {
                    return inField.second->type() == typeid(qelcore::UTF8String);
                });
                members.push_back(allText ? "data: texts alone" : "data: not only texts");
            } else if (name == "time") {
                const auto time = boost::any_cast<qelcore::UTF8String>(*value);
                // A time such as 2031-02-03T04:05:06.789+0100 matches. One that ends in "Z" or
                // lacks the milliseconds does not, and is then shown in full in the failure
                // message.
                members.push_back(
                    std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4})"))
                        ? "time: local, with its offset"
                        : "time: " + time);
            } else {
                members.push_back(name + ": " + GetJSONUTF8String(*value));
            }
        }
        return members;
    };
    qeltest::IngestionService service;
    // The project's value is compared literally, so it has to be the one in the guide's example.
    EnableSendToIngest(mTransport, "the-key", "editor", true);
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    mTransport.LogEvent(Event());
    const JSONValue sent = JSONParseOrThrow(service.WaitForEvents("TEST").at(0).mRequest.mBody);

    const std::string guide = qeltest::ReadFile(qeltest::SourcePath("docs/host-guide.md"));
    // Takes the first JSON block of the guide. Another such block placed in front of it would be
    // compared instead.
    const std::size_t start = guide.find("```json\n");
    ASSERT_NE(start, guide.npos);
    const std::size_t body = start + std::string_view("```json\n").size();
    const JSONValue shown = JSONParseOrThrow(guide.substr(body, guide.find("```", body) - body));
    EXPECT_THAT(describe(shown), ElementsAreArray(describe(sent)));
    // The comparison above would also pass if both bodies had fields that are not texts, so the
    // form itself is checked here.
    EXPECT_THAT(describe(sent), Contains("data: texts alone"));
}

// An ingestion service that answers every upload with a body that never ends must not fill the host's memory. Each
// answer is cut at the upload's own small bound, not at the one that content a host asks for gets, so the host spends
// a few MiB, most of it on the connections.
TEST_F(ZRMTransportTest, AnEndlessAnswerToEachUploadCostsTheHostOnlyAFewMiB) {
    constexpr std::size_t kUploads = 8;
    // Eight answers of 64 MiB come to 512 MiB, far above the 16 MiB allowed below, so reading them
    // to the end and keeping them would show.
    constexpr std::size_t kBound = 64 << 20; // The server stops by itself after so many bytes of each answer.
    constexpr long kFewMiBInKiB = 16 << 10;
    const qeltest::SentCounts sent;
    qeltest::IngestionService service;
    service.Server().On("POST", "/ingest", qeltest::HttpReply::Endless(kBound, sent.Adder()));
    EnableSendToIngest(mTransport, "the-key", "the-project", true);
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");

    // Made after the service and the sender, so that their setup does not count as growth.
    const qeltest::PeakMemory peak;
    for (std::size_t i = 0; i < kUploads; ++i) {
        mTransport.LogEvent(Event());
    }
    // Waits until the server has finished with all eight answers, since the peak is complete only
    // then.
    const std::vector<std::size_t> counts = sent.WaitFor(kUploads);
    ASSERT_EQ(counts.size(), kUploads);
    // A count below the bound means that the client hung up before the server stopped by itself.
    EXPECT_THAT(counts, Each(Lt(kBound)));
    EXPECT_LT(peak.GrowthKiB(), kFewMiBInKiB * qeltest::kSanitizerFactor);
}

// An ingestion service that drips its answer lets the upload go after one stall period; over a slow link the
// acknowledgement still arrives.
TEST_F(ZRMTransportTest, AnUploadToADrippingServerEndsAfterAStallButASlowLinkCompletes) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kStall = std::chrono::seconds(2);
    const qelcore::config::ScopedSetting stall(qelnet::kBriefStallSeconds, std::to_string(kStall.count()));
    // Each finished upload leaves one trace line with its status, which is the only sign of its
    // end that this test waits for.
    const qeltest::TraceRecorder network("qelnet", 5);
    qeltest::IngestionService service;
    EnableSendToIngest(mTransport, "the-key", "the-project", true);
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");

    std::size_t ended = 0;
    // The body has 3,086 bytes. At 800 bytes a second it takes almost 4 seconds, longer than the
    // stall period of 2, so a plain time limit of that length would fail it. At 2 bytes a second
    // it would take some 25 minutes.
    for (const std::size_t rate : {2, 800}) {
        SCOPED_TRACE(std::to_string(rate) + " bytes a second");
        qeltest::HttpReply reply = qeltest::HttpReply::Json(R"({"padding":")" + std::string(3 << 10, 'x') + R"("})");
        reply.mBytesPerSecond = rate;
        service.Server().On("POST", "/ingest", reply);
        const auto start = Clock::now();
        mTransport.LogEvent(Event());
        // Waits for one line in the first round and for two in the second, because the recorder
        // keeps the earlier line.
        const auto lines = network.WaitFor(++ended);
        const auto took = Clock::now() - start;
        ASSERT_EQ(lines.size(), ended);
        const std::string& line = lines.back().mText;
        std::printf("%zu bytes a second: %s", rate, line.c_str());
        if (rate == 2) {
            EXPECT_THAT(line, HasSubstr(": status 0 after"));
            EXPECT_GE(took, kStall);
            // Allows 2 + 8 = 10 seconds.
            EXPECT_LT(took, kStall + std::chrono::seconds(8)); // The speed is judged over the last 5 seconds.
        } else {
            EXPECT_THAT(line, HasSubstr(": status 200 after"));
        }
    }
}

TEST_F(ZRMTransportTest, AForcedSenderLeavesNoMoreUnfinishedThanTheLimitAllows) {
    const qelcore::config::ScopedSetting limit(kWaitingUploadLimit, "8");
    const qeltest::TraceRecorder traces("qelappsupport.analytics.ZRMSendToIngest");
    qeltest::IngestionService service;
    // No upload finishes while the server holds its answers, so the accepted ones pile up until
    // the limit takes effect.
    service.Server().Hold();
    EnableSendToIngest(mTransport, "the-key", "the-project", true);
    mTransport.FinishInitAndStartSendingEvents(kUser, "session");
    for (int i = 0; i < 100; ++i) {
        mTransport.LogEvent(Event());
    }

    // One line stands for all the dropped events; a line for each would flood the trace of a host
    // whose service is down.
    EXPECT_THAT(traces.Lines(), ElementsAre(HasSubstr("Dropping new events, to let at most 8 wait")));
    EXPECT_TRUE(service.Server().WaitForHeld(40)) << "32 and 8, all sent at once";
    service.Server().Release();
}

// A missing part, whether null or empty, gives one fixed key instead of a half-built one.
TEST(BuildIngestKeyTest, NeedsBothParts) {
    EXPECT_EQ(BuildIngestKey("abc", "xyz"), "abc-mac-xyz");
    EXPECT_EQ(BuildIngestKey(nullptr, "xyz"), "undefined-key");
    EXPECT_EQ(BuildIngestKey("abc", ""), "undefined-key");
}

// What the SDK was given.
struct Sent {
    ZRMEvent mEvent;
    // Tells which of the two send methods was called.
    bool mAuthenticated;
};

// Stands in for the SDK. Both send methods lead to Take(), which notes the event and the method
// used. The records live in a vector of the test and so outlast the instance.
class FakeSDK final : public API {
public:
    explicit FakeSDK(std::vector<Sent>& outSent) : mSent(outSent) {}

    void SendEventAuthenticated(const ZRMEvent& inEvent, const ZRMEventStatus&) override { Take(inEvent, true); }
    void SendEvent(const ZRMEvent& inEvent, const ZRMEventStatus&) override { Take(inEvent, false); }
    qelcore::UTF8String GetDescription() const override { return "fake"; }

private:
    void Take(const ZRMEvent& inEvent, bool inAuthenticated) {
        // Throws before anything is noted, so a refused event leaves no trace in mSent.
        if (inEvent.GetField("event.value") == "poison") {
            throw std::runtime_error("indigestible");
        }
        mSent.push_back({inEvent, inAuthenticated});
    }

    std::vector<Sent>& mSent;
};

// Each case registers a binding of its own, which initializes when it calls StartApplication.
class BindingTest : public testing::Test {
protected:
    void StartApplication(std::function<bool()> inBindingInit) {
        // The registration has to come first, because making the application is what runs the
        // initializers.
        qelcore::config::InitializerRegistrar({.mName = kPorvaneBindingInitializer, .mInit = std::move(inBindingInit)});
        mApplication.emplace();
    }

    // Returns true so that a binding's initializer can end with it and report success. The checks
    // inside run whenever a transport asks for an instance: the product name comes from
    // MakeTransport() and the build from kBit.
    bool SetFactory() {
        API::SetFactory([this](const AdvancedAPIConfigurationKeys& inKeys, const ZRMEvent::DataMap& inMetadata) {
            EXPECT_EQ(inKeys.mProductName, "Editor");
            EXPECT_EQ(inMetadata.at("event.build"), "release");
            return new FakeSDK(mSent);
        });
        return true;
    }

    std::unique_ptr<ZRMTransport> MakeTransport() {
        return std::make_unique<ZRMTransport>(
            kBit, Validator(),
            std::make_shared<AdvancedAPIConfigurationKeys>(AdvancedAPIConfigurationKeys{.mProductName = "Editor"}),
            [this](AdvancedAPIStatus inStatus) { mStatuses.push_back(inStatus); });
    }

    qeltest::AssertionRecorder mAssertions;
    std::vector<Sent> mSent;
    std::vector<AdvancedAPIStatus> mStatuses;
    // Declared last and so destroyed first, while the vectors that the factory and the status
    // callback write to still exist.
    std::optional<qelcore::config::Application> mApplication;
};

TEST_F(BindingTest, TheInstanceIsMadeWhenTheBindingIsReadyAndOnlyLivingOwnersHearOfIt) {
    // This transport is gone before the binding is ready, so it must not be told of the instance.
    // That is why one status is expected after the start and not two.
    MakeTransport().reset();
    const auto early = MakeTransport();
    EXPECT_EQ(early->GetAdvancedAPIStatus(), AdvancedAPIStatus::kConfigured);
    EXPECT_EQ(early->GetAdvancedAPIInstance(), nullptr);

    StartApplication([this] { return SetFactory(); });
    EXPECT_EQ(early->GetAdvancedAPIStatus(), AdvancedAPIStatus::kInitialized);
    EXPECT_THAT(mStatuses, ElementsAre(AdvancedAPIStatus::kInitialized));

    // Once the binding is ready, a new transport gets its instance, and reports it, during
    // construction.
    EXPECT_NE(MakeTransport()->GetAdvancedAPIInstance(), nullptr);
    EXPECT_EQ(mStatuses.size(), 2u);

    // From here on an instance is still made, but its status is no longer reported, so the count
    // stays at 2.
    SetState(AppState::kWillTerminate);
    EXPECT_NE(MakeTransport()->GetAdvancedAPIInstance(), nullptr);
    EXPECT_EQ(mStatuses.size(), 2u);
}

TEST_F(BindingTest, WithoutAnInstanceEventsStillReachTheUploadingSignal) {
    // The binding initializes without setting a factory. That leaves the transport configured, as
    // if still waiting, whereas a factory that returns null counts as an error.
    StartApplication([] { return true; });
    const auto withoutFactory = MakeTransport();
    API::SetFactory([](const auto&...) { return nullptr; });
    const auto withNullInstance = MakeTransport();
    EXPECT_EQ(withoutFactory->GetAdvancedAPIStatus(), AdvancedAPIStatus::kConfigured);
    EXPECT_EQ(withNullInstance->GetAdvancedAPIStatus(), AdvancedAPIStatus::kInitializationError);

    const EventRecorder uploads(*withNullInstance, EventRecorder::Signal::kUploading);
    withNullInstance->FinishInitAndStartSendingEvents(kUser, "session");
    withNullInstance->LogEvent(Event());

    EXPECT_EQ(uploads.Count(), 1u);
    EXPECT_THAT(mStatuses, IsEmpty());
    EXPECT_THAT(mAssertions.Messages(),
                ElementsAre("Missing qelporvane library. No events will be sent to porvane-ingest.",
                            "Porvane SDK intended but not initialized. Losing events."));
}

TEST_F(BindingTest, ABindingThatFailsIsReported) {
    StartApplication([]() -> bool { throw std::runtime_error("no licence"); });
    // Discards what the start itself asserted, so that the check below concerns the making of the
    // transport alone.
    mAssertions.Take();

    EXPECT_EQ(MakeTransport()->GetAdvancedAPIStatus(), AdvancedAPIStatus::kInitializationError);
    EXPECT_THAT(mAssertions.Messages(), ElementsAre(HasSubstr("no licence")));
    EXPECT_THAT(mStatuses, IsEmpty());
}

TEST_F(BindingTest, TheExitFunctionFollowsTheInstanceEvenIfAThreadHoldsThePipelinePastTermination) {
    bool exited = false;
    ZRMUsageLogger::InitializeZRMUsageLogger("", "", kBit, {.mProductName = "Editor"});
    StartApplication([&] {
        API::SetExit([&] { exited = true; });
        return SetFactory();
    });
    ASSERT_TRUE(qeltest::PumpUntilAnalyticsDecided());

    ZRMUsageLogger::WithTransportLogger([&](ZRMTransport*) {
        // Quits while this callback still holds the pipeline. Logging has ended by then, but the
        // instance is alive, so the exit function has to wait until the callback returns.
        mApplication->Quit();
        EXPECT_FALSE(ZRMUsageLogger::IsLogging());
        EXPECT_FALSE(exited);
    });
    EXPECT_TRUE(exited);
    LicenseInfo::RegisterLicenseInfo(kUser); // Must find nobody listening.
}

class SDKCopyTest : public BindingTest, public testing::WithParamInterface<bool> {};

TEST_P(SDKCopyTest, KeepsUnexpectedKeysAndLeavesIdentityToTheSDKWhenAuthenticated) {
    const bool authenticated = GetParam();
    // Set before the application and the transport exist, so that both start with the chosen mode.
    qeltest::SetDeveloperKey(feature::GetDebugDatabaseOverrideKey(kPorvaneAuthFeature), authenticated ? "" : "0");
    StartApplication([this] { return SetFactory(); });
    const auto transport = MakeTransport();
    const EventRecorder uploads(*transport, EventRecorder::Signal::kUploading);
    transport->FinishInitAndStartSendingEvents(kUser, "session");

    ZRMEvent poison = Event();
    poison.AddValue("poison", ZRMDataPrivacy::kNotObfuscated);
    // The extra key first causes a report, which the SDK takes. Then the SDK throws on the event
    // itself, and LogEvent must not pass that on. The "local" event never gets to the SDK, which
    // leaves one record.
    transport->LogEvent(poison);
    transport->LogEvent(Event("local"));
    ASSERT_EQ(mSent.size(), 1u) << "only the report of the poison's extra key";
    EXPECT_EQ(mSent[0].mEvent.GetEventPriority(), ZRMEventPriority::kNormal);

    qeltest::SetDeveloperKey(kForceImmediateSendKey);
    ZRMEvent event = Event();
    event.AddZRMData("qel", "extra", "secret", ZRMDataPrivacy::kUGCPIIObfuscated);
    transport->LogEvent(event);

    const auto& [copy, sentAuthenticated] = mSent.back();
    // Prepares the test's own event with the same user ID as the transport's copy, or with none
    // when the SDK supplies the identity, so that the two values of qel.extra can be compared.
    event.AddHashedUserID(authenticated ? nullptr : &kUser.mOrvikID);
    EXPECT_EQ(sentAuthenticated, authenticated);
    EXPECT_EQ(copy.GetField("qel.extra"), event.GetField("qel.extra"));
    EXPECT_EQ(copy.GetField("event.user_guid"), authenticated ? "" : "ADA@OrvikID");
    EXPECT_EQ(copy.GetField("user.service_level"), authenticated ? "" : "paid");
    // The session ID is left out of the SDK's copy in both modes.
    EXPECT_FALSE(copy.GetData().contains("event.session_guid"));
    EXPECT_EQ(copy.GetEventPriority(), ZRMEventPriority::kImmediate);
    // Only the SDK's copy keeps the key that the rule does not know; the event on the uploading
    // signal has lost it.
    EXPECT_FALSE(uploads.All().back().Has("qel.extra"));
}

INSTANTIATE_TEST_SUITE_P(PorvaneAuth, SDKCopyTest, testing::Bool());

} // namespace
} // namespace qelappsupport::analytics

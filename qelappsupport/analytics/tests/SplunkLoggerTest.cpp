// The batch shipper and what feeds it, against an ingestion service over TLS. Each case needs a process of its own.
#include <qelappsupport/analytics/SplunkLogger.h>

#include <qelappsupport/analytics/src/shipping/SplunkLoggerSettings.h>
#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Settings.h>
#include <qelcore/threads/NamedThread.h>
#include <qelnet/Request.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/IngestionService.h>

#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace qelappsupport::analytics {
namespace {

using namespace std::chrono_literals;
using namespace qelcore::serialization;
using qelcore::logging::LogLevel;
using qelcore::utility::DictionaryValue;
using qeltest::BatchedEvent;
using testing::ElementsAre;
using testing::HasSubstr;
namespace config = qelcore::config;
namespace mirel = qelcore::debug::mirel;

const boost::posix_time::ptime kTime({2021, 3, 4}, {5, 6, 7});
constexpr std::chrono::sys_seconds kWallTime = std::chrono::sys_days(2021y / 3 / 4) + 5h + 6min + 7s;

void SetUser() {
    SetSplunkLoggerUserInfo("ADA", "session", "", "project", "", "");
}

// The members whose names begin with one of the texts, as JSON.
std::string Select(grammar::object inObject, std::initializer_list<std::string_view> inStarts) {
    std::erase_if(inObject, [&](const auto& inMember) {
        return std::ranges::none_of(inStarts, [&](auto inStart) { return inMember.first.starts_with(inStart); });
    });
    return GetJSONUTF8String(inObject);
}

std::vector<std::string> Messages(const std::vector<BatchedEvent>& inEvents) {
    std::vector<std::string> messages;
    std::ranges::transform(inEvents, std::back_inserter(messages), &BatchedEvent::mMessage);
    return messages;
}

class Shipper : public testing::Test {
protected:
    // The result expires when the message has left the queue.
    std::weak_ptr<JSONValue> Log(const std::string& inMessage, grammar::object inData = {},
                                 const boost::posix_time::ptime& inTime = kTime) {
        grammar::object data = std::move(inData);
        AddToObject(data, "event.message", inMessage);
        const std::weak_ptr<JSONValue> queued = data["event.message"];
        mLogger->Log(std::move(data), inTime);
        return queued;
    }

    // Leaves one request unanswered, and a second one waiting for its turn. The clock has moved by then.
    void StallAndOverflow() {
        mService.Server().Hold();
        SetUser();
        Log("stalled");
        ASSERT_TRUE(mService.Server().WaitForHeld(1));
        for (int count = 0; count < 125; ++count) {
            Log("gathered");
        }
        EXPECT_EQ(mClock.AdvanceToNextTimer(), 5s);
        ASSERT_TRUE(mClock.WaitForTimers()) << "125 messages should wait, and be looked at again";

        const auto last = Log("one too many");
        ASSERT_TRUE(qeltest::WaitUntil([&] {
            mClock.Advance(5s);
            return last.expired();
        }));
    }

    qeltest::ManualClock mClock;
    qeltest::IngestionService mService;
    const std::shared_ptr<SplunkLogger> mLogger = CreateSplunkLogger();
};

TEST_F(Shipper, MessagesWaitForTheUserAndLeaveInOneEnvelope) {
    config::kClientName.Set("Editor");
    config::kClientVersion.Set("3.1.4");
    Log("first", AsObject(JSONParseOrThrow(R"({"own": [1], "event.user_guid": "forged"})")));
    Log("second", {}, kTime + boost::posix_time::microseconds(123'999));
    SetUser();

    const auto events = mService.WaitForBatched("second");
    ASSERT_EQ(mService.Batches().size(), 1u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(GetJSONUTF8String(events[0].mEnvelope),
              R"({"environment":"prod","ingesttype":"porvane","project":"project","time":"2021-03-04T05:06:07Z"})");
    EXPECT_EQ(Select(events[1].mEnvelope, {"time"}), R"({"time":"2021-03-04T05:06:07.123Z"})");
    EXPECT_EQ(Select(events[0].mData, {"event.", "own", "qel.", "source.name", "source.platform", "source.version"}),
              R"({"event.build":"release+stable","event.category":"DESKTOP","event.message":"first",)"
              R"("event.session_guid":"session","event.user_guid":"ADA","own":[1],"source.name":"Editor",)"
              R"("source.platform":"Linux","source.version":"3.1.4.0"})");
    EXPECT_TRUE(events[0].mData.contains("source.os_version"));

    const qeltest::HttpRequest request = mService.Batches()[0].mRequest;
    EXPECT_EQ(request.Header("X-API-KEY"), "project");
    EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(request.Header("Authorization"), std::nullopt);
}

TEST_F(Shipper, StagingHasItsOwnHostWithoutWhichBatchesAreRefused) {
    for (const config::Setting& setting : {config::kBetaPrime, config::kAutomation, config::kHeadless}) {
        setting.Set("true");
    }
    cloudservice::SetIsStagingEnvironment(true);
    SetSplunkLoggerUserInfo("ADA", "", "Bearer T", "project", "ada@example.test", "Ada");

    const qeltest::TraceRecorder traces("qelcore.settings");
    Log("refused");
    EXPECT_THAT(traces.WaitFor(1).at(0).mText, HasSubstr(kIngestionStageHost.Key()));

    kIngestionStageHost.Set(mService.Server().Host());
    Log("staged");
    const auto events = mService.WaitForBatched("staged");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Select(events[0].mEnvelope, {"environment"}), R"({"environment":"stage"})");
    EXPECT_EQ(Select(events[0].mData, {"event.build", "event.category", "event.session_guid", "qel."}),
              R"({"event.build":"release+betaprime+automation","event.category":"PROCESS",)"
              R"("qel.user_email":"ada@example.test","qel.user_name":"Ada"})");
    EXPECT_EQ(mService.Batches()[0].mRequest.Header("Authorization"), "Bearer T");
}

TEST_F(Shipper, KeepsTheNewest250AndTakesNoneWhileClearedOrTerminating) {
    for (int number = 0; number <= 250; ++number) {
        Log(std::to_string(number));
    }
    SetSplunkLoggerUserInfo("ADA", "session", "", "", "", "");
    ASSERT_TRUE(mClock.WaitForTimers()) << "without a project the messages should wait";
    ClearSplunkLoggerUserInfo();
    EXPECT_TRUE(Log("anonymous").expired());

    SetUser();
    mClock.Advance(5s);
    const auto events = mService.WaitForBatched("250");
    EXPECT_EQ(events.size(), 250u);
    EXPECT_EQ(events.front().mMessage, "1");

    mLogger->Shutdown(); // So that what is accepted stays in the queue.
    EXPECT_FALSE(Log("running").expired());
    SetState(qelcore::appstatemanager::AppState::kTerminating);
    EXPECT_TRUE(Log("terminating").expired());
}

TEST_F(Shipper, MessagesGatherBehindARequestAndAFailedBatchIsNotRepeated) {
    mService.Server().On("POST", "*", qeltest::HttpReply{503});
    ASSERT_NO_FATAL_FAILURE(StallAndOverflow());
    Log("straggler");
    mService.Server().Release();

    mService.WaitForBatched("straggler");
    std::vector<std::size_t> sizes;
    for (const qeltest::IngestedBatch& batch : mService.Batches()) {
        sizes.push_back(batch.mEvents.size());
    }
    EXPECT_THAT(sizes, ElementsAre(1, 126, 1));
    EXPECT_EQ(mService.Server().PeakConcurrency(), 1u);
}

// A service that drips its answer to a batch holds the batch behind it for about one stall period, not for as long as
// the answer would take at that pace.
TEST_F(Shipper, ADrippingServerHoldsTheNextBatchForOneStallOnly) {
    constexpr auto kStall = 2s;
    const config::ScopedSetting stall(qelnet::kBriefStallSeconds, std::to_string(kStall.count()));
    qeltest::HttpReply reply = qeltest::HttpReply::Json(R"({"padding":")" + std::string(3 << 10, 'x') + R"("})");
    reply.mBytesPerSecond = 2;
    mService.Server().On("POST", "*", reply);
    SetUser();
    Log("dripped");
    mService.WaitForBatched("dripped");

    const auto start = std::chrono::steady_clock::now();
    Log("next");
    mService.WaitForBatched("next");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStall + 8s); // The speed is judged over the last 5 seconds.
}

TEST_F(Shipper, ShutdownCancelsWhatAStalledServerHoldsAndIsFinal) {
    mLogger->Shutdown(); // Before the start it does nothing.
    ASSERT_NO_FATAL_FAILURE(StallAndOverflow());
    mLogger->Shutdown();

    mService.Server().Release();
    const auto late = Log("late");
    mLogger->Startup();
    mLogger->Shutdown();
    EXPECT_FALSE(late.expired());
}

TEST_F(Shipper, AClearWhileABatchIsBuiltDoesNotMisaddressIt) {
    // The shipper replaces this member, and so destroys it, as it builds the batch.
    grammar::object trap;
    trap["source.name"] = JSONValuePtr(new JSONValue, [](JSONValue* inValue) {
        delete inValue;
        ClearSplunkLoggerUserInfo();
    });
    Log("first", std::move(trap));
    Log("second");
    SetUser();

    const BatchedEvent second = mService.WaitForBatched("second").back();
    EXPECT_TRUE(GetSplunkLoggerSettings().IsAnonymous());
    EXPECT_EQ(Select(second.mEnvelope, {"environment", "project"}), R"({"environment":"prod","project":"project"})");
    EXPECT_EQ(mService.Batches().at(0).mRequest.Header("X-API-KEY"), "project");
}

TEST_F(Shipper, GraveRecordsAreShippedAtEveryPowerOfTwoOfTheirPlace) {
    const auto log = [](LogLevel inLevel, const char* inFile, int inLine, const char* inMessage) {
        qelcore::logging::LogMessage record = CreateLogMessage(inLevel, "test", inMessage);
        record.mSourceFile = inFile;
        record.mSourceLine = inLine;
        qelcore::logging::Log(record);
    };
    log(LogLevel::kWarning, "A.cpp", 1, "mild");
    for (const char* message : {"1", "2", "3", "4", "5"}) {
        log(LogLevel::kError, "A.cpp", 1, message);
    }
    log(LogLevel::kEmergency, "A.cpp", 2, "other line");
    log(LogLevel::kError, "B.cpp", 1, "other file");
    SetUser();

    const auto events = mService.WaitForBatched("other file");
    ASSERT_THAT(Messages(events), ElementsAre("1", "2", "4", "other line", "other file"));
    EXPECT_EQ(Select(events[2].mData, {"event.count", "event.payload", "qel.ops.stack"}),
              R"({"event.count":4,"event.payload":{}})");
}

TEST_F(Shipper, ARecordIsCleanedRedactedAndBounded) {
    qelcore::logging::LogMessage record{
        .mLevel = LogLevel::kCritical,
        .mCategory = "search",
        .mMessage = "small",
        .mPayload = {{"!?", 0},
                     {"a-b!", 2.5},
                     {"path", DictionaryValue::Sensitive("/diary")},
                     {"z\xC3\xA9"
                      "9",
                      true}},
        .mSourceFile = "Search.cpp",
        .mSourceLine = 7,
        .mFunction = "Find",
        .mStackFrames = {"inner", "outer", "", "beyond"},
        .mTime = kWallTime + 250ms,
        .mThreadID = 42,
        .mThreadName = "",
    };
    qelcore::logging::Log(record);
    record.mMessage = "large";
    record.mThreadName = "worker";
    record.mStackFrames.assign(11, "frame");
    for (int index = 0; index < 20; ++index) {
        record.mPayload.Set("key" + std::to_string(index), index);
    }
    qelcore::logging::Log(record);
    SetUser();

    const auto events = mService.WaitForBatched("large");
    EXPECT_EQ(Select(events.at(0).mData, {"event.level", "event.payload", "event.type", "qel.ops.s", "qel.ops.thread"}),
              R"({"event.level":"critical","event.payload":{"ab":2.5,"path":"<redacted>","z9":true},)"
              R"("event.type":"search","qel.ops.source_file":"Search.cpp","qel.ops.source_function":"Find",)"
              R"("qel.ops.source_line":7,"qel.ops.stack_frame":["inner","outer"],"qel.ops.threadID":"42"})");
    EXPECT_EQ(Select(events[0].mEnvelope, {"time"}), R"({"time":"2021-03-04T05:06:07.250Z"})");

    const grammar::object& large = events.at(1).mData;
    EXPECT_EQ(AsObject(*large.at("event.payload")).size(), 16u);
    EXPECT_EQ(AsArray(*large.at("qel.ops.stack_frame")).size(), 10u);
    EXPECT_EQ(FromJSON<std::string>(*large.at("qel.ops.thread_name")), "worker");
    EXPECT_EQ(FromJSON<std::uint64_t>(*large.at("qel.ops.processID")), qelcore::threads::GetCurrentProcessID());
}

TEST_F(Shipper, ATrailIsShippedInUTCAndRedactedOnlyForTheService) {
    ::setenv("TZ", "EAST-9", 1);
    ::tzset();
    mClock.SetWallTime(kWallTime + 250ms);
    const qeltest::TrailRecorder trails;
    SetUser();

    const qelcore::utility::Dictionary checkpoint{
        {mirel::kCheckpointName, "crash"},
        {mirel::kCheckpointCategory, "assert"},
        {qelcore::debug::kAssertCount, "7"},
        {"line", 12},
        {"path", DictionaryValue::Sensitive("/diary", "file path")},
        {"word", DictionaryValue::Sensitive("secret")},
    };
    qelcore::debug::CallStack stack(40, reinterpret_cast<void*>(16));
    stack[0] = reinterpret_cast<void*>(&GetSplunkLoggerProjectID);
    mirel::LeaveTrail({{"bare", true}});
    mirel::LeaveTrail(checkpoint, stack);

    const auto events = mService.WaitForBatched("crash");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(Select(events[0].mData, {"callstack", "event.count", "event.message", "info"}),
              R"({"info":{"bare":"true"}})");
    EXPECT_EQ(Select(events[1].mData, {"event.count", "info"}),
              R"({"event.count":7,"info":{"category":"assert","checkpoint":"crash","line":"12",)"
              R"("redacted-path":"file path","word":"<redacted>"}})");
    EXPECT_EQ(Select(events[1].mEnvelope, {"time"}), R"({"time":"2021-03-04T05:06:07Z"})");

    const auto frames = FromJSON<std::vector<std::string>>(*events[1].mData.at("callstack"));
    ASSERT_EQ(frames.size(), 32u);
    EXPECT_THAT(frames[0], HasSubstr("GetSplunkLoggerProjectID"));
    EXPECT_EQ(frames[1], "??? <16>");
    EXPECT_EQ(trails.WaitFor(2).at(1).mCheckpoint, checkpoint);
}

TEST(StructuredLogger, ABetaPrimeQuitTakesItDownWhileTrailsAndRequestsAreUnderWay) {
    qeltest::IngestionService service;
    service.Server().Hold();
    config::kBetaPrime.Set("true");
    feature::SetEntitlementForFeatures(feature::FeatureEntitlement::kExternalUser);
    const std::weak_ptr<SplunkLogger> logger = CreateSplunkLogger();
    config::Application application;
    SetUser();
    ASSERT_TRUE(service.Server().WaitForHeld(1));

    const std::jthread author([](const std::stop_token& inStop) {
        for (int count = 0; count < 10'000 && !inStop.stop_requested(); ++count) {
            mirel::TrailMarker("busy", "true");
        }
    });
    application.Quit();
    EXPECT_FALSE(qelcore::logging::LoggingIsEnabled());
    EXPECT_TRUE(logger.expired());
}

} // namespace
} // namespace qelappsupport::analytics

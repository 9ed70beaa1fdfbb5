// The events about activity, the launch and errors.

#include <qelappsupport/analytics/ActivityObserver.h>
#include <qelappsupport/analytics/AppLaunchMetrics.h>
#include <qelappsupport/analytics/DistributionSampler.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/UsageLogger.h>
#include <qelcore/messaging/Station.h>
#include <qelcore/threads/Gate.h>
#include <qelcore/threads/Shutdown.h>
#include <tests/support/Files.h>
#include <tests/support/ManualClock.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <gmock/gmock.h>

#include <unistd.h>

#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace qelappsupport::analytics {
namespace {

using namespace std::chrono_literals;
using qelcore::appstatemanager::AppState;
using qeltest::LoggedEvent;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Activity

constexpr char kActivityEvents[] = "OPERATIONAL|Performance|aggregate|activity-observation";

struct Ping : qelcore::messaging::MessageImpl<Ping> {};

class ActivityTest : public testing::Test {
protected:
    // The entitlement and the opt-in have to be set before the host exists, so the host and the
    // clock are optionals filled here. Plain members would be built before a test could choose its
    // arguments.
    void Start(feature::FeatureEntitlement inUser, bool inOptIn) {
        qelcore::config::kBetaPrime.Set("true");
        feature::SetEntitlementForFeatures(inUser);
        ActivityObserver::OptIn(inOptIn);
        mHost.emplace();
        mClock.emplace();
    }

    // Lets the next poll happen, and returns how long the observer had waited for it.
    qelcore::threads::Duration Poll() {
        // Advancing to the observer's next timer yields the interval. The wait for a new timer
        // then shows that the released poll is over; without it, the next note or message of a
        // test could still fall into that poll.
        const auto interval = mClock->AdvanceToNextTimer();
        EXPECT_TRUE(mClock->WaitForTimers());
        return interval;
    }

    // The event value, the number of periods, the shortest and the longest.
    using Report = std::tuple<std::string, std::uint32_t, double, double>;

    // Indexes 0 and 100 are the two ends of a summary with 101 points, one for each hundredth, so
    // they hold the minimum and the maximum. With a coarser summary at(100) would throw.
    std::vector<Report> Reports() {
        std::vector<Report> reports;
        for (const LoggedEvent& event : mHost->Events().Find(kActivityEvents)) {
            const Quantiles summary =
                ConvertJSONStringToQuantiles(event.Field("qel.distribution_sampler_quantiles_json"));
            reports.emplace_back(event.Field("event.value"), summary.mTotalSamples, summary.mQuantiles.at(0).mValue,
                                 summary.mQuantiles.at(100).mValue);
        }
        return reports;
    }

    // Declared first and so destroyed last: it is still there while the clock and the host go
    // away.
    qeltest::AssertionRecorder mAssertions;
    std::optional<qeltest::AnalyticsHost> mHost;
    std::optional<qeltest::ManualClock> mClock;
};

TEST_F(ActivityTest, BurstsGiveBothDurationsUpToTheLastPeriod) {
    using namespace qelcore::messaging;
    const qeltest::TraceRecorder traces("ActivityObserver", 6);
    Start(feature::FeatureEntitlement::kInternalUser, true);
    const StationID marked = RegisterUniqueStation(ObserveStation::kYes);
    ActivityObserver::ObserveActivity("edit");
    ActivityObserver::ObserveStation("named");
    ActivityObserver::ObserveStation("dropped");
    ActivityObserver::DisregardStation("dropped");
    BroadcastMessage("named", Ping()); // too early to count
    mHost->Application().EnterEventLoop();

    // What happens before each poll: nothing, a note, or a message on one of the three stations.
    for (const char happening : std::string_view("..Nnm.dN....NN")) {
        if (happening == 'N') {
            ActivityObserver::NoteActivity("edit");
        } else if (happening != '.') {
            BroadcastMessage(happening == 'm' ? marked : happening == 'n' ? "named" : "dropped", Ping());
        }
        EXPECT_EQ(Poll(), 100ms);
    }
    // The pattern traced, with a poll every 100 ms: two dots keep the first quiet period going
    // from 0 to 200. N, n and m are active polls at 300, 400 and 500, which makes 200. The dot and
    // the disregarded d are quiet at 600 and 700, which makes 100. The lone N at 800 makes 0, and
    // four dots from 900 to 1200 make 300. After the first, a period thus runs from the first poll
    // that saw its state to the last.
    EXPECT_THAT(traces.Lines(), ElementsAre("Transitioning from QUIET state to ACTIVE after 200ms\n",
                                            "Transitioning from ACTIVE state to QUIET after 200ms\n",
                                            "Transitioning from QUIET state to ACTIVE after 100ms\n",
                                            "Transitioning from ACTIVE state to QUIET after 0ms\n",
                                            "Transitioning from QUIET state to ACTIVE after 300ms\n"));

    SetState(AppState::kPrepareToQuit);
    EXPECT_THAT(Reports(), testing::UnorderedElementsAre(Report("active-duration-ms", 2, 0, 200),
                                                         Report("quiet-duration-ms", 3, 100, 300)));

    // The running active period began with the poll at 1300. The last poll was at 1400, and 30 ms
    // are too few for another, so termination itself has to close the period at 1430, which gives
    // 130.
    ActivityObserver::NoteActivity("edit");
    mClock->Advance(30ms);
    SetState(AppState::kWillTerminate);
    ASSERT_EQ(Reports().size(), 3u);
    EXPECT_EQ(Reports().back(), Report("active-duration-ms", 1, 130, 130));
    EXPECT_EQ(mHost->Events().Find("OPERATIONAL|Beta Feature|info").at(0).Field("event.value"),
              "qelappsupport.ActivityObserver");
    EXPECT_THAT(mAssertions.Messages(), IsEmpty());
    EXPECT_THAT(mHost->Events().Violations(), IsEmpty());
}

TEST_F(ActivityTest, LateCallsAssertAndLeaveOneObservationRunning) {
    Start(feature::FeatureEntitlement::kInternalUser, true);
    ActivityObserver::SetObservationPollInterval(20);
    mHost->Application().EnterEventLoop();
    // The first timer must be armed with 20 ms before the interval changes to 19, or the first
    // Poll below could already return 19.
    ASSERT_TRUE(mClock->WaitForTimers());

    ActivityObserver::OptIn(true);
    SetState(AppState::kEventLoopRunning);
    ActivityObserver::ObserveActivity("late");
    ActivityObserver::OptIn(false);
    ActivityObserver::SetObservationPollInterval(19);
    EXPECT_THAT(mAssertions.Expressions(), ElementsAre("!sAlreadyRunning", "!mPollThread", "!mPollThread",
                                                       "!sAlreadyRunning", "inPollIntervalMS >= kMinPollInterval"));
    EXPECT_EQ(Poll(), 20ms);
    EXPECT_EQ(Poll(), 19ms);
    SetState(AppState::kWillTerminate);
    // A second observation would add a report of its own, and a late OptIn(false) that took effect
    // could cost this one. The single quiet period spans both polls: 20 + 19 = 39.
    EXPECT_THAT(Reports(), ElementsAre(Report("quiet-duration-ms", 1, 39, 39)));
}

TEST_F(ActivityTest, NothingIsObservedWithoutTheOptIn) {
    Start(feature::FeatureEntitlement::kInternalUser, false);
    mHost->Application().EnterEventLoop();
    mHost->Application().Quit();
    EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(ActivityTest, NothingIsObservedOrCheckedWithoutTheFeature) {
    Start(feature::FeatureEntitlement::kExternalUser, true);
    // 5 is below the minimum that the previous tests' 19 already misses, yet without the feature
    // the value raises no assertion.
    ActivityObserver::SetObservationPollInterval(5);
    mHost->Application().EnterEventLoop();
    ActivityObserver::NoteActivity("edit");
    mHost->Application().Quit();
    EXPECT_THAT(Reports(), IsEmpty());
    EXPECT_THAT(mAssertions.Expressions(), IsEmpty());
}

// The launch

constexpr char kLaunchEvents[] = "PERFORMANCE|Lifecycle|complete|init";

// Whole paths are compared, so an event whose path merely begins with inPath is dropped. The list
// comes by value, which leaves the caller's own untouched.
std::vector<LoggedEvent> Exactly(std::string_view inPath, std::vector<LoggedEvent> inEvents) {
    std::erase_if(inEvents, [&](const LoggedEvent& inEvent) { return inEvent.mPath != inPath; });
    return inEvents;
}

double ReadStatus(const std::string& inName) {
    const std::string status = qeltest::ReadFile("/proc/self/status");
    return std::stod(status.substr(status.find(inName) + inName.size()));
}

// Both files count in hundredths of a second.
double ReadUpTimeMS() {
    // Index 21 is the start of the process in clock ticks after boot, and uptime begins with the
    // seconds since boot. At 100 ticks per second, an up time of 500.25 and a start at tick 50000
    // give 1000 * (500.25 - 500) = 250. The index holds as long as the program's name contains no
    // blank.
    std::ifstream stat("/proc/self/stat");
    const std::vector<std::string> fields(std::istream_iterator<std::string>(stat), {});
    return 1000 * (std::stod(qeltest::ReadFile("/proc/uptime")) - std::stod(fields.at(21)) / ::sysconf(_SC_CLK_TCK));
}

double CountMappedImages() {
    // One library is usually mapped in several pieces with a line for each, and the set counts its
    // path once. The program's own path must not contain ".so", since it is added separately.
    std::set<std::string> images;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(".so") != line.npos || line.find("[vdso]") != line.npos) {
            images.insert(line.substr(line.rfind(' ')));
        }
    }
    return images.size() + 1; // and the program
}

TEST(LaunchMetricsTest, TheFiguresAgreeWithTheSystemWhateverTheCalendarSays) {
    const qeltest::TraceRecorder usage("qelcore.usage");
    qeltest::AnalyticsHost host;
    qeltest::ManualClock clock;
    // This puts the calendar at the epoch, so a launch time worked out from wall time would miss
    // the bounds below.
    clock.SetWallTime({});
    const std::vector<std::jthread> idlers = [] {
        std::vector<std::jthread> threads(20);
        for (std::jthread& thread : threads) {
            thread = std::jthread([](std::stop_token inStop) {
                qelcore::threads::OpenOnceGate stopped;
                // If the stop was requested before this line, the callback runs at once, so no
                // thread can miss it. The gate is declared first because it has to outlive the
                // callback.
                const std::stop_callback onStop(inStop, [&] { stopped.Open(); });
                stopped.PassThrough();
            });
        }
        return threads;
    }();

    const double before = ReadUpTimeMS();
    const std::uint64_t launchTime = LogAppLaunchMetrics(true);
    // The launch time is a whole number of milliseconds and may lie just under the first reading.
    // The readings move in steps of 10 ms, so the second may lag by nearly that much, plus one for
    // rounding.
    EXPECT_THAT(launchTime, testing::AllOf(testing::Ge(before - 1), testing::Le(ReadUpTimeMS() + 11)));

    ASSERT_TRUE(qelcore::threads::GetCPUBoundExecutor()->Flush(qeltest::kPatience));
    const LoggedEvent event = Exactly(kLaunchEvents, host.Events().All()).at(0);
    const auto figure = [&](const char* inKey) { return std::stod(event.Field(inKey)); };
    EXPECT_EQ(figure("event.value"), launchTime);
    EXPECT_EQ(figure("qel.event_duration_ms"), launchTime);
    EXPECT_EQ(event.Field("qel.first_launch"), "true");
    EXPECT_NEAR(figure("qel.ram_usage_kb") / ReadStatus("VmRSS:"), 1, 0.2);
    EXPECT_NEAR(figure("qel.thread_count"), ReadStatus("Threads:"), 3); // those of the pools come and go
    EXPECT_EQ(figure("qel.loaded_modules_count"), CountMappedImages());
    EXPECT_THAT(host.Events().Violations(), IsEmpty());

    const auto entry = [](const char* inName, const std::string& inValue) {
        return "qel_app_launch_metrics: " + std::string(inName) + " = " + inValue + "\n";
    };
    // The expected lines are built from the event's own fields, as a new measurement could differ.
    // Memory is in kB in the event and in bytes here: 50000 becomes 51200000.
    EXPECT_THAT(
        usage.Lines(),
        ElementsAre(entry("launch_time_ms", std::to_string(launchTime)), entry("first_launch", "true"),
                    entry("ram_usage_bytes", std::to_string(1024 * std::stoull(event.Field("qel.ram_usage_kb")))),
                    entry("loaded_modules", event.Field("qel.loaded_modules_count")),
                    entry("thread_count", event.Field("qel.thread_count"))));
}

TEST(LaunchMetricsTest, TheUsageLoggerGetsTheLifeCycleAndWithoutOneNothingIsSent) {
    qeltest::AnalyticsHost host;
    const qeltest::TraceRecorder usage("qelcore.usage");
    const qeltest::AssertionRecorder assertions;
    for (const int state : {0, 1, 2}) {
        LogAppLifeCycle(static_cast<AppLifeCycleState>(state));
    }
    EXPECT_EQ(usage.Text(), "QEL / lifecycle / initialization complete\nQEL / lifecycle / shutdown start\n");
    EXPECT_THAT(assertions.Messages(), ElementsAre("Invalid State: 2"));

    // With boost::none the event says "no-value" and the usage log gets no line about the first
    // launch. The later call, made without a logger, still returns the time but sends no event, so
    // one event remains.
    LogAppLaunchMetrics(boost::none);
    qelcore::config::UsageLogger::Set(nullptr);
    LogAppLifeCycle(AppLifeCycleState::kShutdownStart);
    EXPECT_GT(LogAppLaunchMetrics(true), 0u);

    ASSERT_TRUE(qelcore::threads::GetCPUBoundExecutor()->Flush(qeltest::kPatience));
    const auto events = Exactly(kLaunchEvents, host.Events().All());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Field("qel.first_launch"), "no-value");
    EXPECT_THAT(usage.Text(), testing::Not(HasSubstr("first_launch")));
}

// Errors

using namespace qelcore::debug;
using namespace qelcore::debug::mirel;
using qelcore::utility::Dictionary;
using qelcore::utility::DictionaryValue;

constexpr char kErrorEvents[] = "OPERATIONAL|Stability|info|error-encountered";

void LeaveError(Dictionary inEntries) {
    inEntries.Set(kCheckpointCategory, kCheckpointCategory_Signal);
    inEntries.Set(kCheckpointLevel, kCheckpointLevel_Error);
    LeaveTrail(std::move(inEntries));
}

TEST(TrailErrorTest, AHundredErrorsAreReportedAndThenTheLimit) {
    qeltest::AnalyticsHost host;
    for (int number = 1; number <= 150; ++number) {
        // Neither of these two may count: the first lacks the error level, the second the
        // category. If one did, the numbers in the descriptions below would shift.
        LeaveTrail({{kCheckpointCategory, kCheckpointCategory_Signal}, {kCheckpointLevel, kCheckpointLevel_Debug}});
        LeaveTrail({{kCheckpointLevel, kCheckpointLevel_Error}});
        LeaveError({{kDebugMessage, number}});
    }
    host.Events().WaitFor(kErrorEvents, 101);
    qelcore::threads::StopExecutors(); // returns when the rest have been handled too

    const auto events = host.Events().Find(kErrorEvents);
    ASSERT_EQ(events.size(), 101u);
    EXPECT_EQ(events[0].Field("event.error_desc"), "1");
    EXPECT_EQ(events[99].Field("event.error_desc"), "100");
    EXPECT_EQ(events[100].Field("event.error_desc"), "Reached maximum message count");
    EXPECT_EQ(events[100].Field("event.error_type"), "errorLimitReached");
    EXPECT_THAT(host.Events().Violations(), IsEmpty());
}

TEST(TrailErrorTest, EachEntryOfACheckpointReachesItsField) {
    // The first five rows fix which entry becomes the description: message, expression,
    // description, checkpoint name, then "no-value". A missing count of skipped events means 1.
    // Text is read up to the first character that is no digit, a fraction is cut off, and 1e300
    // and NaN give 0.
    const struct {
        Dictionary mEntries;
        const char* mField;
        const char* mValue;
    } kCases[] = {
        {{{kDebugMessage, "m"}, {kDebugExpression, "e"}}, "event.error_desc", "m"},
        {{{kDebugExpression, "e"}, {"description", "d"}}, "event.error_desc", "e"},
        {{{"description", "d"}, {kCheckpointName, "n"}}, "event.error_desc", "d"},
        {{{kCheckpointName, "n"}}, "event.error_desc", "n"},
        {{}, "event.error_desc", "no-value"},
        {{}, "qel.error_trelix_key", "no-value"},
        {{}, "qel.content_count", "1"},
        {{{kSkippedEventCount, "12abc"}}, "qel.content_count", "12"},
        {{{kSkippedEventCount, 2.9}}, "qel.content_count", "2"},
        {{{kSkippedEventCount, -7}}, "qel.content_count", "-7"},
        {{{kSkippedEventCount, false}}, "qel.content_count", "0"},
        {{{kSkippedEventCount, 1e300}}, "qel.content_count", "0"},
        {{{kSkippedEventCount, std::numeric_limits<double>::quiet_NaN()}}, "qel.content_count", "0"},
        {{{kDebugModule, "x"}}, "qel.error_module", "x"},
        {{{"selector", "x"}}, "qel.error_selector", "x"},
        {{{"trelix", "x"}}, "qel.error_trelix_key", "x"},
        {{{"result_code", 5}}, "event.error_code", "5"},
    };
    qeltest::AnalyticsHost host;
    // Waiting for as many events as there were rows so far ties each result to its row. The table
    // must stay below a hundred rows, where the reports stop.
    for (std::size_t count = 0; const auto& [entries, field, value] : kCases) {
        LeaveError(entries);
        EXPECT_EQ(host.Events().WaitFor(kErrorEvents, ++count).back().Field(field), value) << "case " << count;
    }

    const qeltest::AssertionRecorder silence;
    // The assertion must stand on the very next line, because its number is worked out here. Even
    // a comment between the two would break the checks below.
    const std::string line = std::to_string(__LINE__ + 1);
    QEL_ASSERT(1 > 2);
    const LoggedEvent event = host.Events().WaitFor(kErrorEvents, std::size(kCases) + 1).back();
    EXPECT_EQ(event.Field("event.error_type"), "assert");
    EXPECT_EQ(event.Field("event.error_desc"), "1 > 2");
    EXPECT_EQ(event.Field("qel.error_source_line"), line);
    EXPECT_EQ(event.Field("qel.error_source_location"), "InstrumentationTest.cpp:" + line);
    EXPECT_THAT(event.Field("qel.error_source_file"), testing::EndsWith("InstrumentationTest.cpp"));
    EXPECT_THAT(event.Field("qel.error_source_function"), HasSubstr("TestBody"));
}

TEST(TrailErrorTest, OnlyTheEventIsRedacted) {
    qeltest::AnalyticsHost host;
    // The gate holds the second receiver back until the event exists. If redaction altered the
    // shared checkpoint, the receiver would read the redacted text afterwards.
    qelcore::threads::OpenOnceGate logged;
    std::optional<qelcore::ImmutableString> seenAfterwards;
    const auto executor = qelcore::threads::CreateGreedySubExecutor();
    const auto lookLater = [&](const Trail& inTrail) {
        logged.PassThrough();
        seenAfterwards = inTrail.mCheckpoint.GetText(kDebugMessage);
    };
    qelcore::async::ReceiverWithFunctionOnExecutor<Trail> other(GetTrailChannel(), lookLater, executor);
    other.Start();

    LeaveError({{kDebugMessage, DictionaryValue::Sensitive("diary.txt")}});
    const auto events = host.Events().WaitFor(kErrorEvents);
    // The gate has to open before the flush, which would otherwise wait for a receiver that can't
    // proceed. The flush also makes it possible to read seenAfterwards without a race.
    logged.Open();
    ASSERT_TRUE(executor->Flush(qeltest::kPatience));
    EXPECT_EQ(events.at(0).Field("event.error_desc"), "<redacted>");
    EXPECT_EQ(seenAfterwards, "diary.txt");
}

} // namespace
} // namespace qelappsupport::analytics

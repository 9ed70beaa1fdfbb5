// The shutdown record within one process. tests/e2e follows it from run to run.

#include <qelappsupport/analytics/ShutdownInstrumentation.h>

#include <qelappsupport/analytics/AppLaunchMetrics.h>
#include <qelappsupport/analytics/tests/SyncRecorder.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/RegistryKey.h>
#include <tests/support/ManualClock.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace qelappsupport::analytics {
namespace {

namespace config = qelcore::config;
using namespace std::chrono_literals;
using qelcore::appstatemanager::AppState;
using qelcore::utility::RegistryKey;
using testing::ElementsAre;

// The last parts are the short name and the version from Enabled(), so the two have to change
// together.
constexpr char kDerivedPath[] = R"(Software\Orvik\Editor\3.1\)";

// The value decides where the record goes: the default asks for a path derived from the name and
// version, any other text is itself the path, and a value that is no text means no record.
config::Parameters Enabled(config::Parameters::Value inValue = kRegistryNameType1) {
    return {{config::kAppShortName, "Editor"},
            {config::kAppMajorVersion, 3},
            {config::kAppMinorVersion, 1},
            {kEnableShutdownAnalytics, inValue}};
}

RegistryKey Open(std::string_view inPath = kDerivedPath) {
    RegistryKey key;
    key.Create(qelcore::utility::RegistryRootKey::kCurrentUser, inPath);
    return key;
}

// The result tells a stored 0 from a missing value, which matters for ShutdownStarted: it is 0
// during the shutdown and gone after it.
std::optional<std::uint32_t> Stored(std::string_view inName, std::string_view inPath = kDerivedPath) {
    std::uint32_t number = 0;
    return Open(inPath).GetUInt32Value(inName, number) == qelcore::kSuccess ? std::optional(number) : std::nullopt;
}

TEST(ShutdownTest, TheRecordFollowsTheLifeCycle) {
    qeltest::ManualClock clock;
    config::Application application(Enabled());
    EXPECT_EQ(Stored("MetadataVersion"), 4u);
    EXPECT_EQ(Stored("AppState"), 1u);

    // Sleeping and waking are recorded in a value of their own, so AppState still tells how far
    // the run had come.
    SetState(AppState::kWillSleep);
    SetState(AppState::kDidWakeUp);
    SetState(AppState::kActivated);
    EXPECT_EQ(Stored("LastPowerState"), 13u);
    EXPECT_EQ(Stored("AppState"), 1u);

    SetState(AppState::kWillTerminate);
    EXPECT_EQ(Stored("ShutdownStarted"), 0u);
    // The odd 900 microseconds show that times are cut and not rounded: 120.9 is stored as 120,
    // and 320.9 after the second step as 320.
    clock.Advance(120900us);
    SetState(AppState::kEventLoopTerminated);
    clock.Advance(200ms);
    application.FastExit();
    SetState(AppState::kTerminating);
    EXPECT_EQ(Stored("GUIShutdownEndTimeInMS"), 120u);
    EXPECT_EQ(Stored("TotalShutdownEndTimeInMS"), 320u);
    EXPECT_EQ(Stored("ShutdownStarted"), std::nullopt);
    EXPECT_EQ(Stored("AppState"), 1001u);
}

// Runs the function in a child process of the test, which ends with it, or at the latest after two minutes.
pid_t Fork(const std::function<void()>& inFunction) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(120);
        inFunction();
        // Leaving through _Exit skips the destructors and exit handlers that the child inherited
        // from the test program, so they run in the parent alone.
        std::_Exit(0);
    }
    return child;
}

// A busy disk can take seconds for one sync. The record needs none to survive a kill of the process, and the machine's
// identity none either, since one that a crash of the machine empties is made anew.
TEST(ShutdownTest, NoStateMakesTheHostsThreadWaitForTheDisk) {
    const auto startAndQuit = [] {
        qeltest::AnalyticsHost host(Enabled());
        host.Application().EnterEventLoop();
        SetState(AppState::kWillSleep);
        SetState(AppState::kDidWakeUp);
        // The issue is reported in a run that still quits properly. The check at the end expects
        // the second run to classify it as normal all the same.
        ReportIssue(IssueType::kForceQuit);
        host.Application().Quit();
    };
    // The first run of a user's account also makes the machine's identity; the second takes the first one's record.
    const pid_t firstRun = Fork([&] {
        const qeltest::SyncRecorder syncs;
        startAndQuit();
        for (const std::string& file : syncs.OnThisThread()) {
            std::fprintf(stderr, "the first run synced %s\n", file.c_str());
        }
        // A failed expectation in the child wouldn't reach the parent's test result, so the exit
        // code carries the verdict: 3 stands for a sync on this thread.
        std::_Exit(syncs.OnThisThread().empty() ? 0 : 3);
    });
    int status = -1;
    ASSERT_EQ(::waitpid(firstRun, &status, 0), firstRun);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first run waited for the disk: " << status;

    const qeltest::SyncRecorder syncs;
    startAndQuit();
    EXPECT_THAT(syncs.OnThisThread(), testing::IsEmpty());
    EXPECT_EQ(GetPreviousSessionExitClassification(), SessionExitClassification::kNormal);
    EXPECT_EQ(Stored("AppState"), 1001u);
}

// A missing value differs from any stored number, so a half-written record can't pass for a
// complete one when two are compared.
struct Record {
    std::optional<std::uint32_t> mVersion;
    std::optional<std::uint32_t> mAppState;
    std::string mSession;

    bool operator==(const Record&) const = default;
};

Record StoredRecord() {
    Record record{.mVersion = Stored("MetadataVersion"), .mAppState = Stored("AppState")};
    qelcore::UTF8String session;
    Open().GetStringValue("AppStatePorvaneSessionID", session);
    record.mSession = session;
    return record;
}

// Each run takes the record of the one before and writes its own many times; a kill may come in the middle of any of
// those writes.
TEST(ShutdownTest, AKillAtAnyMomentLeavesTheOldRecordOrTheNewOne) {
    constexpr int kRuns = 40;
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    Record old;
    auto startUp = std::chrono::microseconds(0);
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const auto forked = std::chrono::steady_clock::now();
        const pid_t child = Fork([&] {
            const config::Application application(Enabled());
            std::ignore = ::write(pipe[1], "+", 1);
            for (;;) {
                for (const AppState state :
                     {AppState::kEventLoopRunning, AppState::kAppRunning, AppState::kWillSleep, AppState::kDidWakeUp}) {
                    SetState(state);
                }
            }
        });
        ::close(pipe[1]);
        // Every other child is killed while it goes from state to state, once it has opened its record (and so the
        // first run leaves one). The others are killed at any moment of a start as long as the last one took.
        const bool isStarted = run % 2 == 0;
        char started = 0;
        if (isStarted) {
            // The parent has closed its own writing end, so if the child dies early, the read
            // returns 0 and the assertion fails instead of blocking forever.
            ASSERT_EQ(::read(pipe[0], &started, 1), 1);
            // The next run, an odd one, is killed after a random delay between 0 and this many
            // microseconds. Run 0 is an even one, so a measured time exists before it is first
            // needed.
            startUp = duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - forked);
        }
        // The one place where a test sleeps: the moment of the kill is to be random.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (isStarted ? 2'000 : startUp.count() + 1)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        // The child has to be gone before the record is read, or it could write between the
        // separate reads of the three values.
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        ::close(pipe[0]);

        const Record record = StoredRecord();
        // A child killed during its start may not have written anything, and then the old record
        // must be unchanged. If anything differs, or the child had reported itself started, the
        // record must be complete: the right version, a state that the loop or the start can
        // leave, and a session identifier that is valid and new.
        if (isStarted || record != old) {
            EXPECT_EQ(record.mVersion, 4u);
            EXPECT_THAT(record.mAppState, testing::Optional(testing::AnyOf(1000u, 1u, 2u, 3u)));
            EXPECT_NE(record.mSession, old.mSession);
            EXPECT_FALSE(qelcore::Guid(record.mSession).IsNull()) << record.mSession;
        }
        old = record;
    }
}

TEST(ShutdownTest, AnyOtherTextIsThePathItself) {
    const config::Application application(Enabled("my/own path"));
    EXPECT_EQ(Stored("AppState", "my/own path"), 1u);
}

TEST(ShutdownTest, AMissingParameterAssertsAndTheClientsNameServes) {
    const qeltest::AssertionRecorder assertions;
    config::kClientName.Set("Client");
    config::kClientVersion.Set("7.2.9");
    config::Parameters parameters = Enabled();
    // "three" is no number, so the major version counts as missing. The valid short name "Editor"
    // is then given up too: name and version both come from the client's settings, and of 7.2.9
    // the first two parts are used.
    parameters.Set(config::kAppMajorVersion, "three");
    const config::Application application(parameters);
    EXPECT_EQ(Stored("AppState", R"(Software\Orvik\Client\7.2\)"), 1u);
    EXPECT_THAT(assertions.Messages(),
                ElementsAre("qelcore.AppMajorVersion is a required parameter analytics::ShutdownInstrumentation. "
                            "Please provide in your main function."));
}

TEST(ShutdownTest, AParameterThatIsNoTextLeavesTheStoreAlone) {
    config::Application(Enabled(true)).Quit();
    // The directory is checked and not a key, because Open() would create the key it looks for.
    EXPECT_FALSE(qelcore::filesupport::Dir(qelcore::filesupport::Dir::GlobalPrefDir(), "qelcore/registry").Exists());
}

// Records that other programs or versions may leave, and that no run of this library does by itself.
struct PreviousRun {
    // This becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* mName;
    std::uint32_t mAppState;
    std::vector<const char*> mFlags;
    SessionExitClassification mClassification;
    const char* mStatus;
    const char* mAction;
};

class PreviousRunTest : public testing::TestWithParam<PreviousRun> {};

TEST_P(PreviousRunTest, IsClassifiedReportedAndForgotten) {
    const PreviousRun& run = GetParam();
    Open().SetUInt32Value("AppState", run.mAppState);
    Open().SetUInt32Value("LastPowerState", 12);
    // Each row gets this power state as well, which alone leads to the classification as sleep.
    // The rows with another result therefore show what takes precedence over it.
    Open().SetUInt32Value("SessionDuration", 42);
    for (const char* const flag : run.mFlags) {
        Open().SetBooleanValue(flag, true);
    }
    // The record is already stored, but it isn't classified until an application starts.
    EXPECT_EQ(GetPreviousSessionExitClassification(), SessionExitClassification::kNormal);

    const qeltest::AssertionRecorder assertions;
    qeltest::AnalyticsHost host(Enabled());
    EXPECT_EQ(GetPreviousSessionExitClassification(), run.mClassification);
    const auto events = host.Events().Find("APP|Shutdown|complete");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Field("event.subtype"), "shutdown-gui");
    EXPECT_EQ(events[1].Field("content.status"), run.mStatus);
    EXPECT_EQ(events[1].Field("content.action"), run.mAction);
    EXPECT_EQ(events[1].Field("qel.content_duration_sec"), "42");
    EXPECT_EQ(events[1].Field("qel.event_version"), "0");
    EXPECT_FALSE(qelcore::Guid(events[1].Field("event.context_guid")).IsNull());
    EXPECT_THAT(host.Events().Violations(), testing::IsEmpty());
    EXPECT_EQ(assertions.Count() > 0, run.mAppState == 12);

    bool crashed = false;
    // The start has to remove what it reported, or the next run would report the same crash,
    // duration or sleep again.
    EXPECT_NE(Open().GetBooleanValue("CrashOccurred", crashed), qelcore::kSuccess);
    EXPECT_EQ(Stored("SessionDuration"), std::nullopt);
    EXPECT_EQ(Stored("LastPowerState"), std::nullopt);
}

using enum SessionExitClassification;
// The rows fix the precedence: a run that reached its end, state 1001, is normal whatever flags it
// left; otherwise a force quit beats a crash, and a crash beats sleep. State 12 is unknown: it
// asserts and is reported as "ProcessEnd", yet the run doesn't count as normal.
const PreviousRun kPreviousRuns[] = {
    {"TheEndBeatsAll", 1001, {"ForceQuitOccured", "CrashOccurred"}, kNormal, "ProcessEnd", "normal"},
    {"ForceQuitBeatsCrash",
     9,
     {"ForceQuitOccured", "CrashOccurred"},
     kAbnormal_ForceQuit,
     "WillTerminateInitializers",
     "abnormal:force-quit"},
    {"CrashBeatsSleep", 1000, {"CrashOccurred"}, kAbnormal_Crash, "ProcessBegin", "abnormal:crash"},
    {"UnknownState", 12, {}, kAbnormal_Sleep, "ProcessEnd", "abnormal:sleep"},
};
INSTANTIATE_TEST_SUITE_P(Records, PreviousRunTest, testing::ValuesIn(kPreviousRuns),
                         [](const auto& inInfo) { return inInfo.param.mName; });

struct LifetimeLine {
    // The order of the members matters: the defaulted comparison starts with the total, so sorting
    // puts the lines in order of time.
    double mTotal = 0;
    double mDelta = 0;
    std::string mText;

    auto operator<=>(const LifetimeLine&) const = default;
};

std::vector<LifetimeLine> Parse(const std::vector<qeltest::TraceLine>& inTraces) {
    std::vector<LifetimeLine> lines;
    for (const auto& [level, text] : inTraces) {
        LifetimeLine& line = lines.emplace_back();
        // %n stores how many characters were read and isn't counted in the result, hence 2. For
        // "1.500000 (1.500000) app-state" the length is 20, and the text from there on is the
        // message. If the numbers don't match, it stays 0 and the whole line is kept.
        int length = 0;
        EXPECT_EQ(std::sscanf(text.c_str(), "%lf (%lf) %n", &line.mTotal, &line.mDelta, &length), 2) << text;
        line.mText = text.substr(length);
    }
    return lines;
}

TEST(ShutdownTest, EachLifetimeLineCountsFromTheOneBeforeOnWhicheverThread) {
    qeltest::TraceRecorder traces("Lifetime", 6);
    const std::uint64_t upTimeBefore = GetProcessUpTimeMS();
    std::jthread repeater([](std::stop_token inStop) {
        while (!inStop.stop_requested()) {
            SetState(AppState::kInitialized);
        }
    });
    config::Application application(Enabled());
    // Assigning an empty jthread stops and joins the old one, so it adds no more lines after this.
    repeater = {};

    std::vector<LifetimeLine> lines = Parse(traces.Take());
    // Lines from two threads may be recorded in another order than their times, so they are sorted
    // before neighbours are compared.
    std::ranges::sort(lines);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The figures are printed with six decimals. Three rounding errors of at most 0.0000005
        // stay well within the tolerance. The first line has no predecessor in the list and is
        // skipped.
        ASSERT_NEAR(lines[i].mDelta, lines[i].mTotal - lines[i - 1].mTotal, 1e-5) << lines[i].mText;
    }
    EXPECT_GE(lines.at(0).mTotal, upTimeBefore);
    for (const char* const text : {"main - begin\n", "qelappsupport::ZRMUsageLogger - initialized\n"}) {
        EXPECT_EQ(std::ranges::count(lines, text, &LifetimeLine::mText), 1) << text;
    }

    qeltest::ManualClock clock;
    SetState(AppState::kWillTerminate);
    // 1500 microseconds appear as 1.5, as the lines count in milliseconds. Take() above has
    // emptied the recorder, so just the two lines of the shutdown are compared.
    clock.Advance(1500us);
    SetState(AppState::kEventLoopTerminated);
    EXPECT_THAT(traces.Lines(), ElementsAre(testing::EndsWith(") app-state - will terminate\n"),
                                            "1.500000 (1.500000) app-state - eventloop terminated\n"));
}

} // namespace
} // namespace qelappsupport::analytics

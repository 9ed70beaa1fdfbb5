// Hosts set up as qelhost's instrumentation sample shows, run after run on one settings store.

#include <qelappsupport/analytics/ShutdownInstrumentation.h>
#include <tests/e2e/SampleSettings.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/analytics/IngestionService.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <sstream>

namespace qeltest {
namespace {

using qelappsupport::analytics::SessionExitClassification;
using enum SessionExitClassification;

// Both events of a report match this, though their full paths differ.
constexpr char kShutdownEvents[] = "APP|Shutdown|complete";

// How a run ends, and what the next one says about it.
struct Ending {
    // Sent to the host as a line of input. Run expects SIGKILL for a word that starts with "kill"
    // and a plain exit with status 0 for any other.
    const char* mWord;
    SessionExitClassification mClassification;
    const char* mAction;
    const char* mStatus;
    const char* mValue;
    int mDurations; // 1 if only the event loop's end was timed, 2 if the whole shutdown was too
};

// A test's runs share one settings store and one service, because a run's ending is reported only
// by the next run. The counts are therefore totals over the whole test, and runs must go one after
// another through Run, which keeps them and the last session up to date.
class InstrumentationHostTest : public testing::Test {
protected:
    InstrumentationHostTest() {
        mSettings.Set("analytics", "ingest_api_key", "key");
        mSettings.Set("analytics", "ingest_project", "project");
        mSettings.Set("debug_database", "porvane.send.events.via.both.transports", true);
        mSettings.UploadTo(mService);
    }

    // Runs the host once, expecting it to report the given ending, or nothing.
    Outcome Run(const Ending* inPrevious, const std::string& inWord) {
        SCOPED_TRACE("the run that ends with " + inWord);
        ChildProcess host(ProgramPath("e2e_mortal_host"), {mSettings.Write()});
        // A report is two events and a run with nothing to report adds none, so the total goes 0,
        // 2, 4 over the first three runs of a chain.
        mEventCount += inPrevious ? 2 : 0;
        ++mRunCount;
        // Both waits come before the word is sent. A host killed earlier might not have reached
        // its running state or delivered its report, and the test would then depend on timing.
        EXPECT_EQ(mService.WaitForEvents("APP|State|enter|app-running-state", mRunCount).size(), mRunCount);
        const auto events = mService.WaitForEvents(kShutdownEvents, mEventCount);
        host.Send(inWord + '\n');
        const Outcome outcome = host.Wait();
        // A child ended by a signal has the exit code -1, so the two checks tell a kill from an
        // exit.
        EXPECT_EQ(outcome.mSignal, inWord.starts_with("kill") ? SIGKILL : 0) << outcome;
        EXPECT_EQ(outcome.mExitCode, inWord.starts_with("kill") ? -1 : 0) << outcome;
        // Counted again after the end: the run must not have reported its own shutdown, which is
        // left to its successor.
        EXPECT_EQ(mService.Events(kShutdownEvents).size(), mEventCount);

        // The host prints "previous", a number, another word and its session. The -1 stays if
        // there is no input to read for the number, and then matches no expected ending.
        std::string word;
        int classification = -1;
        std::istringstream report(outcome.mOut.substr(outcome.mOut.find("previous ")));
        report >> word >> classification;
        EXPECT_EQ(SessionExitClassification{classification}, inPrevious ? inPrevious->mClassification : kNormal);
        if (inPrevious) {
            // The newest two events are this run's report. This must happen before mLastSession is
            // overwritten below, as the report has to name the session of the run before.
            ExpectReport(*inPrevious, events.at(mEventCount - 2), events.at(mEventCount - 1));
        }
        report >> word >> mLastSession;
        return outcome;
    }

    void ExpectReport(const Ending& inEnding, const IngestedEvent& inOne, const IngestedEvent& inOther) const {
        EXPECT_NE(inOne.mPath, inOther.mPath);
        for (const auto& data : {inOne.mData, inOther.mData}) {
            // The shutdown-gui event is timed from 1 duration up, the other only at 2. With
            // mDurations 1, the first must hold digits and the second "no-value"; with 0, both
            // hold "no-value".
            const bool isTimed = inEnding.mDurations >= (data.at("event.subtype") == "shutdown-gui" ? 1 : 2);
            EXPECT_THAT(data.at("qel.event_duration_ms"), testing::MatchesRegex(isTimed ? "[0-9]+" : "no-value"));
            EXPECT_EQ(data.at("content.action"), inEnding.mAction);
            EXPECT_EQ(data.at("content.status"), inEnding.mStatus);
            EXPECT_EQ(data.at("event.value"), inEnding.mValue);
            EXPECT_EQ(data.at("event.context_guid"), mLastSession);
            EXPECT_EQ(data.at("qel.content_duration_sec"), "no-value");
            EXPECT_EQ(data.at("qel.event_version"), "4");
        }
    }

    IngestionService mService;
    SampleSettings mSettings{"instrumentation.sample.json"};
    std::size_t mRunCount = 0;
    std::size_t mEventCount = 0;
    std::string mLastSession;
};

// A row is checked by the run that follows it, so the last row, fast-exit, is checked by the final
// quit.
TEST_F(InstrumentationHostTest, EachRunReportsHowTheOneBeforeEnded) {
    static constexpr Ending kEndings[] = {
        {"quit", kNormal, "normal", "ProcessEnd", "clean-shutdown", 2},
        {"kill-reported", kAbnormal_ForceQuit, "abnormal:force-quit", "AppRunning", "clean-shutdown", 0},
        {"kill-asleep", kAbnormal_Sleep, "abnormal:sleep", "AppRunning", "clean-shutdown", 0},
        {"kill-after-loop", kAbnormal_Others, "abnormal:others", "EventLoopTerminated", "dirty-shutdown", 1},
        {"kill", kAbnormal_Others, "abnormal:others", "AppRunning", "clean-shutdown", 0},
        {"fast-exit", kNormal, "normal", "ProcessEnd", "clean-shutdown", 2},
    };
    const Ending* previous = nullptr;
    for (const Ending& ending : kEndings) {
        Run(previous, ending.mWord);
        previous = &ending;
    }

    // A headless run neither takes the record nor leaves one.
    const std::string recordedSession = mLastSession;
    // The headless run is killed on purpose: had it left a record, the next report would say
    // abnormal:others instead of the normal end of fast-exit.
    mSettings.Set("application", "headless", true);
    mSettings.Set("user", "entitlement", "external");
    Run(nullptr, "kill");
    mSettings.Set("application", "headless", false);
    // Run has stored the headless run's session, but the next report must name the one before it.
    mLastSession = recordedSession;
    Run(previous, "quit");
}

TEST_F(InstrumentationHostTest, TheLastPeriodOfActivityReachesTheServiceThoughItEndsWithTheRun) {
    mSettings.Set("parameters", "qelappsupport.EnableShutdownAnalytics", false); // so that no write slows the quit
    mSettings.Set("settings", "analytics.quit_wait_ms", 600'000);
    Run(nullptr, "quit");

    const auto events = mService.Events("OPERATIONAL|Performance|aggregate|activity-observation");
    // Run has already waited for the host to end, so the event must have been sent before the
    // process was gone.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].mData.at("event.value"), "quiet-duration-ms");
}

// The evidence is the host's own output; Run also checks that it exits with status 0 and without a
// signal.
TEST_F(InstrumentationHostTest, APlainExitEndsTheObservationOfActivity) {
    const Outcome outcome = Run(nullptr, "exit");
    EXPECT_TRUE(outcome.Printed("no poll thread")) << outcome;
}

TEST_F(InstrumentationHostTest, QelhostReportsItsLaunch) {
    // Ten minutes keep the event loop running while the test waits for the events, as this host is
    // sent no word to end it.
    mSettings.Set("event_loop", "run_ms", 600'000);
    const ChildProcess host(ProgramPath("qelhost"), {"--settings", mSettings.Write()});
    const auto events = mService.WaitForEvents("PERFORMANCE|Lifecycle|complete|init", 2); // one is the dictionaries'
    // Counted by key rather than by position, so the order in which the two events arrive does not
    // matter.
    EXPECT_EQ(
        std::ranges::count_if(events, [](const auto& inEvent) { return inEvent.mData.contains("qel.first_launch"); }),
        1);
}

} // namespace
} // namespace qeltest

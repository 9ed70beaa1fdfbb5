/*
 * Runs the host as a child process and judges it only by what a shell user sees: exit status,
 * standard output and standard error. The larger tests are tables whose rows pair arguments or a
 * script with the expected status and text, and one loop runs them all. Across the tables, status
 * 0 stands for success, 1 for a failed self-test or script, and 2 for an option or file that the
 * host could not use.
 */
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>

#include <gmock/gmock.h>

#include <algorithm>

namespace qeltest {
namespace {

using Arguments = std::vector<std::string>;
using testing::HasSubstr;

// qelhost around the self-tests of SampleSelfTests.cpp.
constexpr char kSampleHost[] = "e2e_sample_host";

// One failing test is enough for status 1, even when a passing one follows it in the list. Listing
// runs nothing, so it gives 0 although a failing test is among those listed. A name that matches
// no test gives 1, so a misspelt name cannot pass for success, yet the run still reports that it
// is complete.
TEST(HostTest, TheExitStatusIsTheVerdictOfTheSelfTests) {
    const struct {
        const char* mProgram;
        Arguments mArguments;
        int mStatus;
        const char* mPrinted;
    } kRuns[] = {
        {kSampleHost, {"test.run=Sample.Passes"}, 0, "Sample.Passes"},
        {kSampleHost, {"test.run=Sample.Fails"}, 1, "as it should"},
        {kSampleHost, {"test.run=all"}, 1, "as it should"},
        {kSampleHost, {"test.run=Sample.Fails, Sample.Passes"}, 1, "Sample.Passes"},
        {kSampleHost, {"test.list"}, 0, "Fails"},
        {"qelhost", {"test.run=all"}, 0, "TestProgressCategory.TestRemoveCancelledJobs"},
        {"qelhost", {"test.run=qelappsupport.TestDistributionSampler.*"}, 0, "8 run, 0 failed"},
        {"qelhost", {"test.run=NoSuchTest"}, 1, "Test execution is complete"},
    };
    for (const auto& run : kRuns) {
        const Outcome outcome = RunProgram(run.mProgram, run.mArguments);
        // The first argument labels a failure, so a row needs at least one.
        EXPECT_EQ(outcome.mExitCode, run.mStatus) << run.mArguments[0] << outcome;
        EXPECT_TRUE(outcome.Printed(run.mPrinted)) << run.mArguments[0] << outcome;
    }
}

TEST(HostTest, IsSilentWithNothingToDo) {
    const Outcome outcome = RunProgram("qelhost");
    EXPECT_EQ(outcome.mExitCode, 0) << outcome;
    EXPECT_EQ(outcome.mOut + outcome.mErr, "");
}

// The first argument holds spaces, an equals sign, an unpaired quote and a final backslash, which
// joining the arguments and splitting them again would damage. The second shows that the backslash
// did not swallow what comes after it.
TEST(HostTest, EachArgumentReachesTheLibraryAsTheShellDeliveredIt) {
    const Outcome outcome = RunProgram("qelhost", {R"(console.run=no.such a=b "c\)", "test.list"});
    EXPECT_EQ(outcome.mExitCode, 0) << outcome;
    EXPECT_THAT(outcome.mErr, HasSubstr(R"(Running Command: no.such a=b "c\)"));
    EXPECT_THAT(outcome.mErr, HasSubstr("Test list is available"));
}

// The option wins although a command stands before it; the empty standard error shows that the
// command left no trace there.
TEST(HostTest, HelpDoesNothingElse) {
    const Outcome outcome = RunProgram("qelhost", {"console.list", "--help"});
    EXPECT_EQ(outcome.mExitCode, 0) << outcome;
    EXPECT_THAT(outcome.mOut, testing::StartsWith("Usage: qelhost"));
    EXPECT_EQ(outcome.mErr, "");
}

// The check itself is a self-test inside the child, so its verdict comes back as the exit status.
TEST(HostTest, TheSampleSettingsFileTakesEffect) {
    const std::string file = SourcePath("examples/qelhost/settings.sample.json");
    const Outcome outcome = RunProgram(kSampleHost, {"--settings", file, "test.run=SampleSettings"});
    EXPECT_EQ(outcome.mExitCode, 0) << outcome;
}

// The 5 ms timer must fire before the host ends, while the one of 1e9 ms, more than eleven days,
// must not keep it alive once a promise is rejected. The position 2:21 is the parenthesis after
// Error on the script's second line. Output printed before the error is kept.
TEST(HostTest, RunsAScriptToItsEndOrItsFirstError) {
    const TempDir folder;
    const std::string file = folder / "main.js";
    const struct {
        const char* mSource;
        int mStatus;
        std::string mOut;
        std::string mErr;
    } kRuns[] = {
        {"", 0, "", ""},
        {"setTimeout(() => console.log('up', AppLaunchMetrics.getProcessUpTime() > 0), 5)", 0, "up true\n", ""},
        {"console.log(1); setTimeout(() => {}, 1e9);\nPromise.reject(Error('no'))", 1, "1\n",
         file + ":2:21: Uncaught (in promise) Error: no\n"},
    };
    for (const auto& run : kRuns) {
        // The rows share one path, so the table can spell out the error's file name before any
        // script is written.
        WriteFile(file, run.mSource);
        const Outcome outcome = RunProgram("qelhost", {"--script", file});
        EXPECT_EQ(outcome.mExitCode, run.mStatus) << run.mSource << outcome;
        EXPECT_EQ(outcome.mOut, run.mOut);
        EXPECT_EQ(outcome.mErr, run.mErr);
    }
}

TEST(HostTest, ABadOptionOrFileGivesOneLineAndStatusTwo) {
    const TempDir folder;
    int fileCount = 0;
    // Gives each text a file of its own. The whole table is built before the first run, so a
    // shared name would leave only the last text for all of them.
    const auto withFile = [&](std::string_view inText) {
        const std::string file = folder / std::to_string(++fileCount);
        WriteFile(file, inText);
        return Arguments{"console.list", "--settings", file};
    };
    // The misspelt names are deliberate. 4294967297 is 2^32 + 1, which would turn into 1 if it
    // were cut to 32 bits, so it has to be refused rather than stored.
    const std::pair<Arguments, const char*> kMistakes[] = {
        {{"--verbose"}, "unknown option --verbose"},
        {{"--settings"}, "--settings takes exactly one file"},
        {{"--settings", "a", "--settings", "b"}, "--settings takes exactly one file"},
        {{"--settings", folder / "absent"}, "absent\": No such file"},
        {{"--settings", folder.Path()}, folder.Path().c_str()},
        {{"--script", folder / "absent"}, "absent\": No such file"},
        {{"--script", folder.Path()}, "Cannot read"},
        {withFile("{\n"), folder.Path().c_str()},
        {withFile("[]"), "not a JSON object"},
        {withFile(R"({"setings": {}})"), R"(unknown name "setings")"},
        {withFile(R"({"application": {"nmae": "x"}})"), R"(in "application": unknown name "nmae")"},
        {withFile(R"({"traces": {"a": "high"}})"), R"(in "traces": a value has the wrong type)"},
        {withFile(R"({"parameters": {"a": 4294967297}})"), "out of range"},
    };
    for (const auto& [arguments, complaint] : kMistakes) {
        const Outcome outcome = RunProgram("qelhost", arguments);
        EXPECT_EQ(outcome.mExitCode, 2) << complaint << outcome;
        EXPECT_THAT(outcome.mErr, HasSubstr(complaint));
        // Exactly one line break means that nothing else was written to standard error beside the
        // complaint.
        EXPECT_EQ(std::ranges::count(outcome.mErr, '\n'), 1) << outcome;
    }
}

} // namespace
} // namespace qeltest

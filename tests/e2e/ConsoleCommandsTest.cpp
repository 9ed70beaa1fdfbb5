/*
 * Runs the host program with a console command and judges it from outside, by how the process
 * ended and by what it wrote to standard error. RunInHost writes the settings to a temporary
 * folder and starts the host with them; EndOf folds the exit status and the signal into one
 * number, so that a table can state either. Two tests compare the printed command list with the
 * expected names and with the guide; the rest run commands and check their ends, durations or
 * reports.
 */
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace qeltest {
namespace {

using namespace testing;

#ifdef __SANITIZE_ADDRESS__
constexpr bool kHasAddressSanitizer = true;
#else
constexpr bool kHasAddressSanitizer = false;
#endif

// For faults on other threads, which the host must not outrun.
constexpr char kStayUp[] = R"({"event_loop": {"run_ms": 600000}})";

Outcome RunInHost(const std::string& inCommand, std::string_view inSettings = "{}") {
    // The folder must exist until the host has ended. It does, because RunProgram returns the
    // finished outcome before this local is destroyed.
    const TempDir folder;
    WriteFile(folder / "settings.json", inSettings);
    // A sanitizer would turn the signal into an exit status, and object to what an attribution function is there to do.
    const Environment environment{{"ASAN_OPTIONS", "handle_segv=0:detect_stack_use_after_return=1"},
                                  {"TSAN_OPTIONS", "handle_segv=0:report_signal_unsafe=0"}};
    return RunProgram("qelhost", {"--settings", folder / "settings.json", "console.run=" + inCommand}, environment);
}

// The exit status, or minus the signal.
int EndOf(const Outcome& inOutcome) {
    // An exit status is not negative, so the two cannot be confused: exit 42 gives 42, and
    // SIGABRT, which is 6, gives -6.
    return inOutcome.mSignal != 0 ? -inOutcome.mSignal : inOutcome.mExitCode;
}

TEST(ConsoleCommandsTest, TheListShowsEachRegisteredCommandWithItsHelp) {
    std::map<std::string, std::string> help;
    std::istringstream list(RunProgram("qelhost", {"console.list"}).mErr);
    // Extraction stops at the first space, so rest keeps the blank before the dash, as in the text
    // for fault.abort below.
    for (std::string name, rest; list >> name && std::getline(list, rest);) {
        help[name] = rest;
    }

    // Each family pairs its faults with the prefixes they are registered under. That gives 4 times
    // 1, 1 times 2 and 13 times 3 names, 45 in all, and with the two other commands the 47 checked
    // below.
    const std::pair<std::string, std::vector<std::string>> kFamilies[] = {
        {"crashwithattribution crashwithcontext nullref generateerrorevent", {""}},
        {"panic", {"", "thread."}},
        {"abort assert bufferoverrun bufferunderrun crash exit exit2 hang raise require terminate throw useafterfree",
         {"", "quit.", "thread."}},
    };
    std::vector<std::string> expected{"qelappsupport.DumpFeatures", "zrm.dumpanalytics"};
    for (const auto& [faults, prefixes] : kFamilies) {
        std::istringstream words(faults);
        for (std::string word; words >> word;) {
            for (const std::string& prefix : prefixes) {
                expected.push_back(prefix + "fault." + word);
                // A prefixed form must carry the same help as the plain one. A name missing from
                // the list makes at() throw, which fails the test.
                EXPECT_EQ(help.at(expected.back()), help.at("fault." + word));
            }
        }
    }
    std::vector<std::string> listed;
    for (const auto& [name, rest] : help) {
        // Searching for "fault." anywhere in the name also finds the quit. and thread. forms,
        // while host commands such as test.run stay out of the count.
        if (name.find("fault.") != name.npos || name.starts_with("qelappsupport.") || name.starts_with("zrm.")) {
            listed.push_back(name);
        }
    }
    EXPECT_THAT(listed, AllOf(SizeIs(47), UnorderedElementsAreArray(expected)));
    EXPECT_EQ(help["fault.abort"], " - Calls std::abort() (causes abnormal program termination)");
    EXPECT_TRUE(help.contains("test.run"));
}

// The guide shows the library's commands as the list prints them; the quit. and thread. forms only add their prefix.
TEST(ConsoleCommandsTest, TheGuideShowsTheHelpTextsThatTheListPrints) {
    std::set<std::string> printed;
    std::istringstream list(RunProgram("qelhost", {"console.list"}).mErr);
    for (std::string line; std::getline(list, line);) {
        if (line.starts_with("fault.") || line.starts_with("qelappsupport.") || line.starts_with("zrm.")) {
            printed.insert(line);
        }
    }

    const std::string guide = ReadFile(SourcePath("docs/console.md"));
    const std::size_t start = guide.find("```text\n");
    ASSERT_NE(start, guide.npos);
    // The opening fence with its line break is 8 characters long, so the block runs from start + 8
    // up to the closing fence.
    std::istringstream block(guide.substr(start + 8, guide.find("```", start + 8) - start - 8));
    std::set<std::string> shown;
    for (std::string line; std::getline(block, line);) {
        shown.insert(line);
    }
    // Both are sorted sets, so the order in the guide does not matter, but a line missing on
    // either side fails.
    EXPECT_THAT(shown, ElementsAreArray(printed));
}

TEST(ConsoleCommandsTest, EachFaultHasItsOutcome) {
    // The host prints this once the command has returned.
    constexpr char kCompleted[] = "Command completed.";
    constexpr char kBetaBuild[] = R"({"application": {"beta_prime": true}, "user": {"entitlement": "internal"}})";
    // A row without mPrinted expects that the command did not return. Rows for thread. faults
    // often use _ instead, which matches any output, since the main thread may or may not print
    // the completed line before the process dies. The same command can appear twice with different
    // settings: fault.crash finally ends with SIGSEGV, but with SIGABRT under kBetaBuild.
    const struct {
        const char* mCommand;
        int mEnd;
        // Spelt out, because a type local to a function may not use the automatic variable
        // kCompleted in this way.
        Matcher<std::string> mPrinted = Not(HasSubstr("Command completed."));
        const char* mSettings = "{}";
    } kFaults[] = {
        {"fault.abort", -SIGABRT},
        {"fault.exit 42", 42},
        {"fault.exit", 0},
        {"fault.exit abc", 0}, // An unreadable number counts as 0.
        {"fault.exit2 1 43", 43},
        {"fault.raise 15", -SIGTERM},
        {"fault.raise abc", 0, HasSubstr("SIGTERM")},
        {"fault.hang busy", 0, HasSubstr(kCompleted)},
        {"fault.terminate", -SIGABRT, HasSubstr("terminate called")},
        {"fault.throw noexcept", -SIGABRT, HasSubstr("Throw from fault injection commands.")},
        {"fault.throw destructor", -SIGABRT, HasSubstr("Throw from fault injection commands.")},
        {"fault.throw oops", 0, HasSubstr("Unhandled exception: oops")},
        {"fault.panic xextra", -SIGABRT, AllOf(HasSubstr("FaultInjectionCommands::Panic"), Not(HasSubstr("someData")))},
        {"fault.panic Extra data", -SIGABRT, HasSubstr("someData: 17")},
        {"fault.crash", -SIGSEGV},
        {"fault.crash x finally", -SIGSEGV, Not(HasSubstr("Machine Exception")), kBetaBuild},
        {"fault.crash finally", -SIGSEGV, HasSubstr("Crash: SIGSEGV")},
        {"fault.crash finally", -SIGABRT, HasSubstr("checkpoint: Machine Exception"), kBetaBuild},
        {"fault.crash catch", 0, HasSubstr(kCompleted)},
        {"fault.crash catch", -SIGABRT, HasSubstr("extra: Crashing from the console command"), kBetaBuild},
        {"fault.crash catch always", 0, HasSubstr(kCompleted), kBetaBuild},
        {"fault.crashwithcontext", -SIGSEGV, ContainsRegex("read all about it.*moreInfo: all the info")},
        {"fault.crashwithcontext skip", 0, HasSubstr(kCompleted)},
        {"fault.crashwithattribution", -SIGSEGV,
         AllOf(HasSubstr("Crash: SIGSEGV\n"), HasSubstr("Successfully confirmed crashing thread name"))},

        {"quit.fault.abort", -SIGABRT, HasSubstr("Will execute quit.fault.abort on quit.Command completed.")},
        {"quit.fault.assert extra", 0, ContainsRegex("Command completed.*whatever you want")},
        {"quit.fault.bufferoverrun write text", -SIGSEGV, HasSubstr(kCompleted)},
        {"quit.fault.crash catch always", -SIGSEGV, HasSubstr(kCompleted)},
        {"quit.fault.exit 44", 44, HasSubstr(kCompleted)},
        {"quit.fault.exit2 45", 45, HasSubstr(kCompleted)},
        {"quit.fault.raise 15", -SIGTERM, HasSubstr(kCompleted)},
        {"quit.fault.require", -SIGABRT, ContainsRegex("Command completed.*contract violation")},
        {"quit.fault.terminate", -SIGABRT, ContainsRegex("Command completed.*terminate called")},
        {"quit.fault.throw NSException x", -SIGABRT, ContainsRegex("Command completed.*::NSException")},

        {"thread.fault.abort", -SIGABRT, _, kStayUp},
        {"thread.fault.bufferunderrun write text", -SIGSEGV, _, kStayUp},
        {"thread.fault.crash catch always", -SIGSEGV, _, kStayUp},
        {"thread.fault.exit 46", 46, _, kStayUp},
        {"thread.fault.exit 47", 47, _}, // while the main thread is on its own way out
        {"thread.fault.exit2 48", 48, _, kStayUp},
        {"thread.fault.panic extra", -SIGABRT, HasSubstr("someOtherData: false"), kStayUp},
        {"thread.fault.raise 15", -SIGTERM, _, kStayUp},
        {"thread.fault.terminate", -SIGABRT, HasSubstr("terminate called"), kStayUp},
        {"thread.fault.require", 0, HasSubstr("contract violation")},
        {"thread.fault.hang", 0, HasSubstr(kCompleted)}, // The host gives up waiting for it.
    };
    const TempDir workingFolder;
    // A child process inherits the working directory, so whatever a dying host writes there, such
    // as a core file, lands in this empty folder and is found at the end.
    std::filesystem::current_path(workingFolder.Path());
    for (const auto& fault : kFaults) {
        const Outcome outcome = RunInHost(fault.mCommand, fault.mSettings);
        EXPECT_EQ(EndOf(outcome), fault.mEnd) << fault.mCommand << ": " << outcome;
        EXPECT_THAT(outcome.mErr, fault.mPrinted) << fault.mCommand;
    }
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.Path())) << "a core file was left";
}

// By then the timers have been stopped, which must not cut the wait short.
TEST(ConsoleCommandsTest, AHangAtQuitHoldsTheExitUp) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunInHost("quit.fault.hang 1000"); // As seconds, this would time out.
    EXPECT_EQ(EndOf(outcome), 0) << outcome;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A negative time is no time, which is a day. With busy it is over at once.
TEST(ConsoleCommandsTest, ANegativeHangWaitsAsLongAsNone) {
    const TempDir folder;
    WriteFile(folder / "settings.json", "{}");
    // Started directly and not through RunInHost, since here the time-out is the expected result
    // and needs a short limit of its own.
    ChildProcess host(ProgramPath("qelhost"), {"--settings", folder / "settings.json", "console.run=fault.hang -5"});
    // The two seconds below count from the moment the command runs, so a slow start-up cannot pass
    // for a hang.
    ASSERT_TRUE(host.WaitForOutput("Running Command: fault.hang -5"));
    const Outcome outcome = host.Wait(std::chrono::seconds(2));
    EXPECT_TRUE(outcome.mTimedOut) << outcome;
    EXPECT_FALSE(outcome.Printed("Command completed."));
}

// A burst of errors overruns the receivers of the trail, each of which is told what it missed in a line a second.
TEST(ConsoleCommandsTest, ABurstOfErrorsIsToldOfInALineASecond) {
    constexpr long kReceivers = 2; // The error events and the log records.
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunInHost("fault.generateerrorevent 10000");
    // Rounded up, so a run of 2.3 seconds counts as 3 and allows 2 * (3 + 1) = 8 lines.
    const auto took = std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(EndOf(outcome), 0) << outcome;

    const std::regex report("Dropped [0-9]+ trails that a receiver had no time for, to hold at most 1000\n");
    const auto lines =
        std::distance(std::sregex_iterator(outcome.mErr.begin(), outcome.mErr.end(), report), std::sregex_iterator());
    // One a second for each, and one at the end for what is left.
    EXPECT_LE(lines, kReceivers * (took.count() + 1)) << outcome.mErr.substr(0, 2000);
}

// What a stray access does is undefined. Only a memory checker can tell that it went where it was meant to.
TEST(ConsoleCommandsTest, EachBadAccessIsAcceptedAndSeenByAMemoryChecker) {
    constexpr char kTraced[] =
        R"({"traces": {"qelappsupport.commands.BadAccess": 5, "qelappsupport.commands.UseAfterFree": 5}})";
    // Each row names the fault, the memory and the pattern of the checker's finding. For the heap
    // the stray byte is the nearest one: 0 bytes to the right is the first past the end, and 1 to
    // the left the last before the start. The final row depends on
    // detect_stack_use_after_return=1, which RunInHost sets.
    const char* const kAccesses[][3] = {
        {"bufferoverrun", "data", "to the right of global variable '[a-zA-Z:() ]*sInitialized"},
        {"bufferoverrun", "bss", "to the right of global variable '[a-zA-Z:() ]*sUninitialized"},
        {"bufferoverrun", "heap", "0 bytes to the right of 4096-byte region"},
        {"bufferoverrun", "stack", "overflows this variable"},
        {"bufferoverrun", "sba", "0 bytes to the right of 32-byte region"},
        {"bufferoverrun", "recycler", "0 bytes to the right of 1048576-byte region"},
        {"bufferunderrun", "heap", "1 bytes to the left of 4096-byte region"},
        {"bufferunderrun", "stack", "underflows this variable"},
        {"useafterfree", "heap", "heap-use-after-free"},
        {"useafterfree", "sba", "heap-use-after-free"},
        {"useafterfree", "stack", "stack-use-after-return"},
    };
    for (const auto& [fault, memory, finding] : kAccesses) {
        for (const char* access : {"READ", "WRITE"}) {
            const Outcome outcome = RunInHost(fmt::format("fault.{} {} {}", fault, access, memory), kTraced);
            // Without the checker this is all that can be asked, as the access may crash the host
            // or pass unnoticed. An access refused as an argument, or a host that hangs, fails in
            // either build.
            EXPECT_FALSE(outcome.mTimedOut || outcome.Printed("Invalid Argument")) << outcome;
            if (kHasAddressSanitizer) {
                EXPECT_THAT(outcome.mErr, AllOf(HasSubstr(access + std::string(" of size 1")), ContainsRegex(finding)));
            }
        }
    }
}

TEST(ConsoleCommandsTest, TheAnalyticsStatusDescribesTheSDKInstance) {
    constexpr char kAnalytics[] = R"({
        "user": {"account_id": "ada@OrvikID", "entitlement": "external"},
        "analytics": {"sdk": {}, "consent": "opted_in"}
    })";
    // The account ID from the settings has to come back in the printed status. The second text
    // spans a line break, so the substitute's line must directly follow the status line.
    EXPECT_THAT(RunInHost("zrm.dumpanalytics status", kAnalytics).mErr,
                AllOf(HasSubstr("OrvikID: ada@OrvikID\n"),
                      HasSubstr("Porvane SDK Status: Instance allocated and initialized.\nDevelopment substitute")));
}

} // namespace
} // namespace qeltest

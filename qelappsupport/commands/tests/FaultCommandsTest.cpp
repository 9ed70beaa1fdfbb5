// The faults that a process survives. For those that end it, see tests/e2e/ConsoleCommandsTest.cpp.

#include <qelappsupport/commands/InjectedExceptions.h>
#include <qelappsupport/commands/tests/RunCommand.h>
#include <qelcore/config/Application.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/filesupport/File.h>
#include <qelcore/threads/NamedThread.h>
#include <tests/support/Files.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Wait.h>

#include <boost/exception/exception.hpp>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <future>
#include <set>
#include <thread>

namespace qelappsupport::commands {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using qelcore::utility::Dictionary;
using std::chrono::milliseconds;

// GoogleTest builds a new fixture for each test, so each body starts with a running application of
// its own and may quit it early.
class FaultCommandsTest : public Test {
protected:
    qelcore::config::Application mApplication;
};

TEST_F(FaultCommandsTest, AreRegisteredUntilTheApplicationQuits) {
    // Shows that the command is known beforehand, since "Unknown command" after Quit would
    // otherwise mean little. A hang of 0 returns at once.
    EXPECT_EQ(RunCommand("fault.hang 0"), "");
    mApplication.Quit();
    for (const CommandDefinition& command : GetCommandDefinitions()) {
        EXPECT_THAT(RunCommand(qelcore::string::UTF16to8(command.mName)), StartsWith("Unknown command"));
    }
}

TEST_F(FaultCommandsTest, TheReservedOnesDoNothing) {
    for (const std::u16string name : {u"fault.exit3", u"fault.fastfail"}) {
        EXPECT_EQ(RunUnregistered(name, u"3"), "");
        EXPECT_EQ(RunUnregistered(u"thread." + name, u"3"), "");
        // A quit variant announces itself even if its fault does nothing. The second one displaces
        // the first, whose action runs right here, and the process has to survive that.
        EXPECT_THAT(RunUnregistered(u"quit." + name, u"3"), StartsWith("Will execute"));
    }
}

TEST_F(FaultCommandsTest, WithoutArgumentsEveryFormWritesTheUsageAndLeavesAPendingActionAlone) {
    // mLines counts newlines: for the overrun, one synopsis line and seven memory types make 8;
    // for use after free, one and four make 5.
    const struct {
        std::string mName;
        int mLines;
        const char* mStart;
        const char* mLine;
    } kUsages[] = {
        {"fault.bufferoverrun", 8, "Usage:\tfault.bufferoverrun <access type> <memory type>\n",
         "\tfault.bufferoverrun <read|write> data    # Tries to read/write past an Initialized variable.\n"},
        {"fault.bufferunderrun", 8, "Usage:\tfault.bufferunderrun <access type> <memory type>\n",
         "\tfault.bufferunderrun <read|write> data    # Tries to read/write before an Initialized variable.\n"},
        {"fault.useafterfree", 5, "Usage:\tfault.useafterfree <access type> <memory type>\n", " a memroy region "},
        {"fault.throw", 14, "Usage:\tfault.throw <exception_type> <arguments>\n",
         "\tfault.throw int <number>              # Throws an int\n"},
        {"fault.raise", 9,
         "Usage:\t(thread.)fault.raise <signal>\n\t 1) SIGHUP    2) SIGINT      3) SIGQUIT   4) SIGILL\n",
         "\t 9) SIGKILL  10) SIGUSR1    11) SIGSEGV  12) SIGUSR2\n"},
    };
    const qeltest::AssertionRecorder assertions;
    // Leaves an assertion pending. The calls in the loop would set it off if a usage text also
    // replaced the pending action.
    EXPECT_EQ(RunCommand("quit.fault.assert"), "Will execute quit.fault.assert on quit.");
    for (const auto& usage : kUsages) {
        const std::string text = RunCommand(usage.mName);
        EXPECT_THAT(text, AllOf(StartsWith(usage.mStart), HasSubstr(usage.mLine)));
        EXPECT_EQ(std::ranges::count(text, '\n'), usage.mLines) << text;
        // The variants print the very same text, so the usage names the plain command and not the
        // "quit." or "thread." form.
        EXPECT_EQ(RunCommand("quit." + usage.mName), text);
        EXPECT_EQ(RunCommand("thread." + usage.mName), text);
    }
    EXPECT_EQ(assertions.Count(), 0);

    // The hang of 0 now takes the place in the queue and the assertion runs. What is left for the
    // end of the process returns at once.
    RunCommand("quit.fault.hang 0");
    EXPECT_EQ(assertions.Count(), 1) << "a second quit command runs the first one's fault at once";
}

TEST_F(FaultCommandsTest, AWrongAccessOrMemoryTypeIsOnlyTraced) {
    // The category shows how far the line got. "WRITE Text" passes the access, which is read
    // regardless of case, and fails on the memory type, which is not. With two blanks, the second
    // stays in the type as " heap". "write text" names a known type, but one that is never freed.
    const char* const kMistakes[][3] = {
        {"fault.bufferoverrun write", "BuffrOverrun", "Invalid Arguments: write\n"},
        {"fault.bufferunderrun poke text", "BufferUnderrun", "Invalid Arguments: poke text\n"},
        {"fault.bufferoverrun WRITE Text", "BadAccess", "Invalid Argument: Text\n"},
        {"fault.bufferunderrun read  heap", "BadAccess", "Invalid Argument:  heap\n"},
        {"fault.useafterfree peek heap", "UseAfterFree", "Invalid Arguments: peek heap\n"},
        {"fault.useafterfree write text", "UseAfterFree", "Invalid Argument: text\n"},
    };
    for (const auto& [line, category, complaint] : kMistakes) {
        // The recorder listens to one category, so a complaint made under another name would leave
        // it empty and fail the row.
        const qeltest::TraceRecorder trace(std::string("qelappsupport.commands.") + category);
        EXPECT_EQ(RunCommand(line), "");
        EXPECT_THAT(trace.All(), ElementsAre(FieldsAre(5, complaint))) << line;
    }
}

TEST_F(FaultCommandsTest, AssertHasFourSites) {
    const qeltest::AssertionRecorder assertions;
    // The arguments are searched for words: "extraordinary" counts as "extra" and "ALWAYS" as
    // "always", and the last line has both. Each combination leads to an assertion of its own.
    for (const std::string arguments : {"", "extraordinary", "always", "more ALWAYS extra"}) {
        RunCommand("fault.assert " + arguments);
    }
    const auto all = assertions.All();
    ASSERT_THAT(assertions.Expressions(), ElementsAre("false", "false", "false", "condition != false"));
    EXPECT_THAT(assertions.Messages(), ElementsAre("", "", "", "the message: 10 and: 100"));
    EXPECT_NE(all[0].mWhere.line(), all[2].mWhere.line());
    EXPECT_EQ(all[1].mExtra,
              (Dictionary{{"someExtraData", 3.14159}, {"moreData", "whatever you want"}, {"always", false}}));
    // 3.14159 squared is 9.8695877, whereas the full value of pi would give 9.8696044, so the
    // digits show which one was used.
    EXPECT_THAT(std::string(all[3].mExtra.GetText("piSquared").value()), StartsWith("9.86958"));

    const qelcore::debug::ScDisableAsserts disabled;
    RunCommand("fault.assert");
    RunCommand("fault.assert always");
    // Four assertions came from the loop, and of the two commands run while asserts are disabled
    // one is still recorded: 4 + 1 = 5.
    EXPECT_EQ(assertions.Count(), 5);
}

// Turns the exception into text that begins with its kind. The first handler that matches wins, so
// the order matters: with std::runtime_error at the top, the boost exception, which is also a
// runtime_error, would be described as "runtime".
std::string DescribeWhatIsThrown(std::string_view inLine) {
    using std::to_string;
    try {
        // A command that returns gives "nothing" followed by its output, so an unexpected usage
        // text would show up in the comparison.
        return "nothing" + RunCommand(inLine);
    } catch (const qelcore::filesupport::file_exception& error) {
        return std::string("file: ") + error.what();
    } catch (const qelcore::filesupport::dir_exception& error) {
        return std::string("dir: ") + error.what();
    } catch (const qelcore::config::NullPtrException&) {
        return "null";
    } catch (const qelcore::config::qel_exception& error) {
        return "result " + to_string(error.GetResult()) + ": " + error.what();
    } catch (const boost::exception& error) {
        return std::string("boost: ") + dynamic_cast<const std::runtime_error&>(error).what();
    } catch (const std::runtime_error& error) {
        return std::string("runtime: ") + error.what();
    } catch (const std::bad_alloc&) {
        return "bad_alloc";
    } catch (const NSException& error) {
        return qelcore::string::UTF16to8(error.mName + u": " + error.mReason);
    } catch (OSErr error) {
        // Handlers for arithmetic types match exactly, without conversion, so OSErr and int need
        // one each.
        return "OSErr " + to_string(error);
    } catch (int number) {
        return "int " + to_string(number);
    }
}

TEST_F(FaultCommandsTest, EachKindOfExceptionReachesTheCaller) {
    // Numbers are read after leading blanks and up to the first character that does not fit:
    // "12abc" gives 12 and "0x10" gives 0. 2147483648 is one more than an int holds and gives 0,
    // whereas an OSErr keeps the low 16 bits: 70000 - 65536 = 4464. The blank after "boost"
    // matters too: without it the word is just the text of a runtime_error.
    const std::pair<const char*, const char*> kThrown[] = {
        {"fault.throw warning", "nothing"},
        {"fault.throw fatalwarning", "result .*fatal error."},
        {"fault.throw memoryless", "bad_alloc"},
        {"fault.throw FILE /a b", "file: .*/a b.*"},
        {"fault.throw dir /c", "dir: .*/c.*"},
        {"fault.throw int  12abc", "int 12"},
        {"fault.throw int -2147483648", "int -2147483648"},
        {"fault.throw int 2147483648", "int 0"},
        {"fault.throw int ", "int 0"},
        {"fault.throw result +7 8", "result 7: .*/ResultException=Exception With Custom qelcore::Result"},
        {"fault.throw result 0x10", "result 0: .*"},
        {"fault.throw boost ", "boost: call to empty boost::function"},
        {"fault.throw oserr 70000", "OSErr 4464"},
        {"fault.throw NSException Why not", "fault.throw: Why not"},
        {"fault.throw boost", "runtime: boost"},
        {"fault.throw fİle x", "runtime: fİle x"},
        {"fault.require", "result .*An input contract violation has occurred!"},
        {"fault.nullref", "null"},
    };
    const qeltest::AssertionRecorder assertions;
    for (const auto& [line, thrown] : kThrown) {
        EXPECT_THAT(DescribeWhatIsThrown(line), MatchesRegex(thrown)) << line;
    }
    // The whole table leaves just these two assertions, in this order.
    EXPECT_THAT(assertions.Expressions(), ElementsAre("false", "mIPtr && mUnknown"));
}

TEST_F(FaultCommandsTest, AThreadVariantThrowsOnThePoolThatSuitsTheException) {
    // A lone "file", without a blank and a path, is not taken for the file exception and so goes
    // to the CPU pool.
    for (const auto& [arguments, pool] : {std::pair{"File /a", "qel.io"}, {"dir /a", "qel.io"}, {"file", "qel.cpu"}}) {
        // The observer shares ownership of the promise because it is called on the pool's thread,
        // which may still be inside set_value when this round ends.
        const auto thread = std::make_shared<std::promise<std::string>>();
        auto name = thread->get_future();
        const auto subscription = qelcore::debug::ObserveAssertions(
            [thread](const auto&) { thread->set_value(qelcore::threads::GetCurrentThreadName()); });
        EXPECT_EQ(RunCommand(std::string("thread.fault.throw ") + arguments), "");
        // get() blocks until the assertion has been observed. The name was read by the thread that
        // asserted, so it is the pool's and not the test's.
        EXPECT_EQ(name.get(), pool) << arguments;
    }
}

TEST_F(FaultCommandsTest, RaiseReadsFromTheFirstBlankAndPrintsTheResult) {
    // The handler has to convert to a plain function pointer and cannot capture, so the counter is
    // static.
    static std::atomic<int> sRaised = 0;
    std::signal(SIGTERM, [](int) { ++sRaised; });
    // Reading starts at the first blank if there is one: "9 15" raises 15, not 9, which would kill
    // the process.
    for (const std::string arguments : {"15", "15abc", "9 15"}) {
        EXPECT_EQ(RunCommand("fault.raise " + arguments), "0\n") << arguments;
    }
    // In "15 " nothing follows the blank, so there is no number. 4294967311 is 2^32 + 15 and would
    // turn into 15 if it were cut to 32 bits.
    for (const std::string arguments : {"abc", "15 ", "4294967311"}) {
        EXPECT_THAT(RunCommand("fault.raise " + arguments), StartsWith("Usage:")) << arguments;
    }
    EXPECT_EQ(RunCommand("fault.raise 99"), "-1\n");
    // raise runs the handler before it returns, so the count is complete: one for each of the
    // three accepted lines and none for the others.
    EXPECT_EQ(sRaised, 3);
}

TEST_F(FaultCommandsTest, GeneratesErrorEventsThatAreAllUnique) {
    const qeltest::TrailRecorder trail("fake");
    for (const std::string arguments : {"", "0", "-2", "x", "3 7"}) {
        EXPECT_EQ(RunCommand("fault.generateerrorevent " + arguments), "");
    }
    // Serves as an end mark. It has a single entry, so finding it in fifth place proves that the
    // commands before it left exactly four events.
    qelcore::debug::mirel::LeaveTrail({{"category", "fake"}});

    auto events = trail.WaitFor(5);
    ASSERT_EQ(events.back().mCheckpoint.size(), 1) << "the test's own checkpoint follows the fourth event";
    events.pop_back();
    std::set<std::string> hashes;
    for (const auto& event : events) {
        EXPECT_EQ(event.mCheckpoint.GetText("message"), "Fake Error Event");
        EXPECT_EQ(event.mCheckpoint.GetText("level"), "error");
        hashes.emplace(event.mCheckpoint.GetText("assert_hash").value());
    }
    // The set drops duplicates, so four entries mean that no two events share a hash.
    EXPECT_EQ(hashes.size(), 4);
}

TEST_F(FaultCommandsTest, ACaughtCrashIsReportedUnlessItIsCaughtAlways) {
    const qeltest::TrailRecorder trail("exception");
    RunCommand("fault.crash always catch");
    // "catch" outranks "finally". If it did not, the signal would be raised again and end the test
    // process.
    RunCommand("fault.crash finally catch");
    qelcore::debug::mirel::LeaveTrail({{"category", "exception"}});

    const auto reports = trail.WaitFor(2);
    ASSERT_EQ(reports.back().mCheckpoint.size(), 1) << "the test's own checkpoint follows the one report";
    EXPECT_EQ(reports[0].mCheckpoint.GetText("checkpoint"), "Machine Exception");
    // 11 is SIGSEGV, which the write through a null pointer raises. The "extra" text below comes
    // from ExecuteCatch and so confirms which path was taken.
    EXPECT_EQ(reports[0].mCheckpoint.GetText("exception"), "11");
    EXPECT_EQ(reports[0].mCheckpoint.GetText("extra"), "Crashing from the console command");
    EXPECT_THAT(reports[0].mCallStack, Not(IsEmpty()));
}

TEST_F(FaultCommandsTest, HangCountsSecondsWithoutOverflowAndItsVariantsMilliseconds) {
    // Without a usable number, or with a negative one, the hang lasts 24 hours. 4294968 s is
    // 4294968000 ms, more than an int holds, and is cut to INT_MAX. The thread variants read the
    // same 5 as milliseconds and do not know "busy".
    const std::pair<std::string, milliseconds> kHangs[] = {
        {"fault.hang 5", 5s},         {"fault.hang", 24h},
        {"fault.hang soon", 24h},     {"fault.hang 4294968", milliseconds(INT_MAX)}, // would wrap round to 704 ms
        {"fault.hang -4294967", 24h},                                                // and this to 296 ms
        {"thread.fault.hang 5", 5ms}, {"thread.fault.hang busy 5", 24h},
    };
    for (const auto& [line, time] : kHangs) {
        // Declared before the thread, the clock is destroyed after it. The jthread joins at the
        // end of the round, which works because advancing the clock has ended the hang.
        qeltest::ManualClock clock;
        const std::jthread console(RunCommand, line);
        EXPECT_EQ(clock.AdvanceToNextTimer(), time) << line;
    }
}

TEST_F(FaultCommandsTest, ABusyHangHoldsSignalsBackUntilItEnds) {
    RunCommand("fault.hang busy"); // Without a time it returns at once.

    qeltest::ManualClock clock;
    std::atomic<std::uint64_t> threadID = 0;
    // Reads the mask of blocked signals that Linux publishes for each thread; sixteen zeros mean
    // that none is blocked. The mask belongs to a thread, hence the path through its ID.
    const auto blocksSignals = [&] {
        const std::string status = qeltest::ReadFile("/proc/self/task/" + std::to_string(threadID) + "/status");
        return status.find("SigBlk:\t0000000000000000") == status.npos;
    };
    auto blocksAfterwards = std::async(std::launch::async, [&] {
        threadID = qelcore::threads::GetCurrentThreadID();
        RunCommand("fault.hang busy 2");
        // Has to be asked on this thread, right after the command: once the thread ends, its entry
        // in /proc is gone.
        return blocksSignals();
    });
    // The clock may not move before the hang has begun. Blocked signals are the sign of that, and
    // the ID is tested first because it is 0 until the thread has started.
    EXPECT_TRUE(qeltest::WaitUntil([&] { return threadID != 0 && blocksSignals(); }));
    // 1999 ms is one short of the 2 seconds asked for, so the signals must still be blocked; the
    // next millisecond ends the hang.
    clock.Advance(1999ms);
    EXPECT_TRUE(blocksSignals());
    clock.Advance(1ms);
    EXPECT_FALSE(blocksAfterwards.get());
}

} // namespace
} // namespace qelappsupport::commands

// The faults that end or stall the process, and those that only report.

#include <qelappsupport/commands/src/FaultInjectionCommands.h>

#include <qelappsupport/commands/src/Arguments.h>
#include <qelappsupport/commands/src/Signals.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/string/Numbers.h>
#include <qelcore/threads/Gate.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>

namespace qelappsupport::commands {
namespace {

namespace debug = qelcore::debug;
namespace mirel = qelcore::debug::mirel;
namespace threads = qelcore::threads;
using std::chrono::milliseconds;

// Prints four signals to a row, numbered from 1, so the names have to come in the order of their
// signal numbers. The number shown is the one to type.
void WriteSignalTable(UTF16OutputStream& ioOutput) {
    constexpr std::array<std::size_t, 4> kColumnStarts{0, 13, 28, 41};
    const std::vector<std::string> names = GetSignalNames();
    // The inner loop advances next, and stops early when the names run out, so the last row may be
    // short.
    for (std::size_t next = 0; next < names.size();) {
        std::string line;
        for (std::size_t column = 0; column < kColumnStarts.size() && next < names.size(); ++column, ++next) {
            // The line so far is padded to the column's start before the entry is added: " 1) A"
            // is filled up to 13 characters, then " 2) B" follows. A line that is already longer
            // is not cut, and its next entry just starts further right.
            line = fmt::format("{:{}}{:2}) {}", line, kColumnStarts[column], next + 1, names[next]);
        }
        ioOutput << '\t' << line << '\n';
    }
}

// -1 unless the whole text is a number.
int ReadHangTime(std::u16string_view inText) {
    int time = -1;
    qelcore::string::StringToNumber(time, inText);
    return time;
}

int ToMillisecondsSaturating(int inSeconds) {
    using Limits = std::numeric_limits<int>;
    // The product is formed in 64 bits because it may not fit in an int. With a 32-bit int,
    // 3000000 seconds would be 3000000000 milliseconds and are held to 2147483647. The -1 of
    // ReadHangTime becomes -1000 and so stays negative.
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{inSeconds} * 1000, Limits::min(), Limits::max()));
}

// Keeps the processor busy until the deadline instead of waiting. A negative time puts the
// deadline in the past, so the loop ends at its first test.
void SpinWithSignalsBlocked(int inMilliseconds) {
    const threads::TimePoint deadline = threads::Now() + milliseconds(inMilliseconds);
    CallWithSignalsBlocked([deadline] {
        while (threads::Now() < deadline) {
        }
    });
}

} // namespace

void FaultCommand::Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) {
    // An empty action means that there is nothing to commit. Calling it anyway would throw
    // std::bad_function_call.
    if (const Action action = Prepare(inArguments, ioOutput)) {
        action();
    }
}

void FaultCommand::WriteUsage(UTF16OutputStream& ioOutput, std::string_view inName, std::string_view inSynopsis,
                              std::initializer_list<std::string_view> inForms) {
    ioOutput << "Usage:\t" << inName << ' ' << inSynopsis << '\n';
    for (const std::string_view form : inForms) {
        ioOutput << '\t' << inName << ' ' << form << '\n';
    }
}

Action Abort::Prepare(const UTF16String&, UTF16OutputStream&) const {
    return [] { std::abort(); };
}

Action Exit::Prepare(const UTF16String& inArguments, UTF16OutputStream&) const {
    // The status is read now, so the action carries just an int and has nothing to parse when it
    // runs. Missing arguments give 0, which reports success.
    return [status = ParseIntArgument(inArguments)] { std::exit(status); };
}

Action Exit2::Prepare(const UTF16String& inArguments, UTF16OutputStream&) const {
    return [status = ParseIntArgument(inArguments)] { std::_Exit(status); };
}

Action ReservedFault::Prepare(const UTF16String&, UTF16OutputStream&) const {
    // This is an action that does nothing, not an empty one. An empty one would tell the caller
    // that arguments were missing.
    return [] {};
}

Action Terminate::Prepare(const UTF16String&, UTF16OutputStream&) const {
    return [] { std::terminate(); };
}

// Prepare serves here as the check that writes the usage. Its action is dropped because it
// discards the result of raise, which is 0 on success and nonzero on failure, for instance for an
// invalid signal number.
void Raise::Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) {
    if (Prepare(inArguments, ioOutput)) {
        ioOutput << std::raise(ParseIntArgument(inArguments)) << qelcore::EndLine;
    }
}

Action Raise::Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const {
    const int signal = ParseIntArgument(inArguments);
    // 0 is also what ParseIntArgument gives for a missing or out-of-range number, so all of these
    // lead to the usage and the table.
    if (signal == 0) {
        WriteUsage(ioOutput, fmt::format("(thread.){}", kName), "<signal>", {});
        WriteSignalTable(ioOutput);
        return {};
    }
    return [signal] { std::raise(signal); };
}

void Hang::Execute(const UTF16String& inArguments, UTF16OutputStream&) {
    constexpr std::u16string_view kBusy = u"busy";
    if (const std::size_t busy = inArguments.find(kBusy); busy != inArguments.npos) {
        // Removes the word and the character after it, so "busy 10" leaves "10" and the spin lasts
        // 10000 milliseconds. If the word ends the text, erase stops at the end.
        const UTF16String seconds = UTF16String(inArguments).erase(busy, kBusy.size() + 1);
        SpinWithSignalsBlocked(ToMillisecondsSaturating(ReadHangTime(seconds)));
    } else {
        // "5" waits 5000 milliseconds. No argument gives a negative time, and so a day.
        WaitOnClosedGate(ToMillisecondsSaturating(ReadHangTime(inArguments)));
    }
}

// The number is used without the factor of 1000, so "5" waits 5 milliseconds. "busy" is no number
// and gives -1, which waits for a day.
Action Hang::Prepare(const UTF16String& inArguments, UTF16OutputStream&) const {
    return [time = ReadHangTime(inArguments)] { WaitOnClosedGate(time); };
}

void Hang::WaitOnClosedGate(int inMilliseconds) {
    // The gate is a temporary that no other code can reach, so nobody can open it and the timeout
    // ends the wait. Both choices convert to milliseconds, a day being 86400000.
    threads::Gate().PassThroughFor(inMilliseconds < 0 ? std::chrono::days(1) : milliseconds(inMilliseconds));
}

Action Assert::Prepare(const UTF16String& inArguments, UTF16OutputStream&) const {
    // The words may stand anywhere and in either order. Only the two flags go into the action, not
    // the text.
    return std::bind_front(ExecuteCommand, Contains(inArguments, u"always"), Contains(inArguments, u"extra"));
}

// Four statements, because reports are counted and grouped by the place that they come from.
void Assert::ExecuteCommand(bool inAlways, bool inExtra) {
    // The case with both flags has to come first, or one of the branches for a single flag would
    // take it.
    if (inAlways && inExtra) {
        const float pi = 3.14159F;
        const bool condition = false;
        QEL_ASSERT_ALWAYS(condition != false, fmt::format("the message: {} and: {}", 10, 100),
                          {{"pi", pi},
                           {"condition", condition},
                           {"piSquared", pi * pi},
                           {"otherMessage", "helpful message explaining context"}});
    } else if (inAlways) {
        QEL_ASSERT_ALWAYS(false);
    } else if (inExtra) {
        QEL_ASSERT(false, "", {{"someExtraData", 3.14159}, {"moreData", "whatever you want"}, {"always", inAlways}});
    } else {
        QEL_ASSERT(false);
    }
}

Action Require::Prepare(const UTF16String&, UTF16OutputStream&) const {
    // The call without arguments selects the static Execute. The class needs its using-declaration
    // because that function would otherwise hide the inherited Execute.
    return [] { Execute(); };
}

void Require::Execute() {
    QEL_REQUIRE(false);
}

Action Panic::Prepare(const UTF16String& inArguments, UTF16OutputStream&) const {
    // The word counts only at the start of the arguments, unlike the flags of Assert.
    return [extra = BeginsWith(inArguments, u"extra")] { Execute(extra); };
}

// Declared [[noreturn]], so it relies on QEL_PANIC not coming back. That is also why the first
// branch needs no return.
void Panic::Execute(bool inExtra) {
    constexpr std::string_view kCheckpoint = "FaultInjectionCommands::Panic";
    if (inExtra) {
        QEL_PANIC(kCheckpoint, {{"someData", 17}, {"someOtherData", false}});
    }
    QEL_PANIC(kCheckpoint);
}

Action FakeMirelError::Prepare(const UTF16String& inArguments, UTF16OutputStream&) const {
    // No argument means one event. Text without a number reads as 0, and neither 0 nor a negative
    // count makes any event.
    return std::bind_front(ExecuteCommand, inArguments.empty() ? 1 : ReadInteger(inArguments));
}

void FakeMirelError::ExecuteCommand(int inCount) {
    // One dictionary serves every pass: the loop replaces its hash and leaves the other entries as
    // they are.
    qelcore::utility::Dictionary checkpoint = debug::CreateDebugDictionary();
    checkpoint.Set(debug::kDebugMessage, "Fake Error Event");
    checkpoint.Set(mirel::kCheckpointLevel, mirel::kCheckpointLevel_Error);
    checkpoint.Set(mirel::kCheckpointCategory, "fake");
    for (int index = 0; index < inCount; ++index) {
        // A hash of its own keeps each from being counted as a repeat.
        checkpoint.Set(debug::kDebugAssertHash, qelcore::Guid::CreateUnique().AsUTF8String());
        mirel::LeaveTrail(checkpoint);
    }
}

} // namespace qelappsupport::commands

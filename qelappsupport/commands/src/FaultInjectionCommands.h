// Console commands that make the process fail on purpose, so that crash reporting, assertion reports, the diagnostic
// trail and hang detection can be tried end to end. Their names and help texts are in ConsoleCommands.cpp.
//
// The commands have no state, and their static functions may run on any thread and during exit.
#pragma once

#include <qelcore/console/Command.h>

#include <functional>
#include <initializer_list>
#include <string_view>

namespace qelappsupport::commands {

using qelcore::UTF16OutputStream;
using qelcore::UTF16String;

// A fault that is ready to happen. It holds a copy of whatever it needs.
using Action = std::function<void()>;

// Reading the arguments is apart from committing the fault, so that a variant (FaultVariants.h) only has to say when
// and where the fault happens. A command that overrides Execute has options that its variants lack.
class FaultCommand : public qelcore::console::Command {
public:
    using Command::Command;

    // Commits the fault at once.
    void Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) override;

protected:
    // The fault that the arguments ask for. Empty, with the usage written, if they are missing.
    virtual Action Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const = 0;

    // Whether the fault belongs among the work that waits for input and output.
    virtual bool IsIOBound(const UTF16String& /*inArguments*/) const { return false; }

    // Writes "Usage:" with the synopsis, then a line for each form.
    static void WriteUsage(UTF16OutputStream& ioOutput, std::string_view inName, std::string_view inSynopsis,
                           std::initializer_list<std::string_view> inForms);
};

// The process

class Abort : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String&, UTF16OutputStream&) const override;
};

class Exit : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream&) const override;
};

class Exit2 : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream&) const override;
};

// A reserved name: the command is not registered, and has no effect.
class ReservedFault : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String&, UTF16OutputStream&) const override;
};

using Exit3 = ReservedFault;
using FastFail = ReservedFault;

class Terminate : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String&, UTF16OutputStream&) const override;
};

// Execute also prints what `raise` returned, if it does.
class Raise : public FaultCommand {
public:
    static constexpr std::string_view kName = "fault.raise";

    using FaultCommand::FaultCommand;
    void Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) override;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const override;
};

// Execute counts seconds and knows "busy"; the variants count milliseconds.
class Hang : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    void Execute(const UTF16String& inArguments, UTF16OutputStream&) override;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream&) const override;

    // A negative time is a day.
    static void WaitOnClosedGate(int inMilliseconds);
};

// Reports

class Assert : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream&) const override;

    static void ExecuteCommand(bool inAlways, bool inExtra);
};

class Require : public FaultCommand {
public:
    using FaultCommand::Execute;
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String&, UTF16OutputStream&) const override;

    static void Execute();
};

class Panic : public FaultCommand {
public:
    using FaultCommand::Execute;
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream&) const override;

    [[noreturn]] static void Execute(bool inExtra);
};

class FakeMirelError : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream&) const override;

    static void ExecuteCommand(int inCount);
};

// Exceptions

class Throw : public FaultCommand {
public:
    static constexpr std::string_view kName = "fault.throw";

    using FaultCommand::Execute;
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const override;
    bool IsIOBound(const UTF16String& inArguments) const override;

    static void Execute(const UTF16String& inArguments);
};

class NullRef : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String&, UTF16OutputStream&) const override;
};

// Memory

// Execute knows "catch" and "finally"; the variants always crash plainly.
class Crash : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    void Execute(const UTF16String& inArguments, UTF16OutputStream&) override;
    Action Prepare(const UTF16String&, UTF16OutputStream&) const override;

    // Writes through a null pointer.
    static void ExecutePlain();

    // Catch that and go on: silently, or after a report, which is a panic where machine exceptions should crash.
    static void ExecuteCatchAlways();
    static void ExecuteCatch();

    // Catches it, reports it likewise, and raises the signal again.
    static void ExecuteFinally();
};

// Returns at once: the crash is on a thread of its own.
class CrashWithAttribution : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String&, UTF16OutputStream&) const override;

    // Leaves a checkpoint if it is called on that thread.
    static void ConfirmCrashingThread();
};

class CrashWithContext : public FaultCommand {
public:
    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream&) const override;
};

// These three touch one byte that is not theirs. Like the mistakes that they imitate, they may go unnoticed without a
// memory checker.

class BufferOverrun : public FaultCommand {
public:
    static constexpr std::string_view kName = "fault.bufferoverrun";

    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const override;

    static void ExecuteCommand(const UTF16String& inArguments);
};

class BufferUnderrun : public FaultCommand {
public:
    static constexpr std::string_view kName = "fault.bufferunderrun";

    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const override;

    static void ExecuteCommand(const UTF16String& inArguments);
};

class UseAfterFree : public FaultCommand {
public:
    static constexpr std::string_view kName = "fault.useafterfree";

    using FaultCommand::FaultCommand;
    Action Prepare(const UTF16String& inArguments, UTF16OutputStream& ioOutput) const override;

    static void ExecuteCommand(const UTF16String& inArguments);
};

} // namespace qelappsupport::commands

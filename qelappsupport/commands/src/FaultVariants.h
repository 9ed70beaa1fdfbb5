// The "quit." and "thread." variants of a fault command: the same fault, later or elsewhere. Where the arguments are
// missing, a variant writes the command's usage and does nothing more.
#pragma once

#include <qelappsupport/commands/src/FaultInjectionCommands.h>

#include <utility>

namespace qelappsupport::commands {

// Keeps the action for when the library's static objects are destroyed, which only a normal exit does. There is room
// for one: an action that was already waiting runs now. An exception from either ends the process. Thread-safe.
void SetPendingQuitAction(Action inAction);

// Returns without waiting for the action.
void PostToNewExecutor(Action inAction, bool inIOBound);

template <typename Fault>
class OnQuit final : public Fault {
public:
    using Fault::Fault;

    void Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) override {
        if (Action action = this->Prepare(inArguments, ioOutput)) {
            SetPendingQuitAction(std::move(action));
            ioOutput << "Will execute " << this->GetName() << " on quit.";
        }
    }
};

template <typename Fault>
class OnThread final : public Fault {
public:
    using Fault::Fault;

    void Execute(const UTF16String& inArguments, UTF16OutputStream& ioOutput) override {
        if (Action action = this->Prepare(inArguments, ioOutput)) {
            PostToNewExecutor(std::move(action), this->IsIOBound(inArguments));
        }
    }
};

namespace quit {
using AbortQuit = OnQuit<Abort>;
using AssertQuit = OnQuit<Assert>;
using BufferOverrunQuit = OnQuit<BufferOverrun>;
using BufferUnderrunQuit = OnQuit<BufferUnderrun>;
using CrashQuit = OnQuit<Crash>;
using ExitQuit = OnQuit<Exit>;
using ExitQuit2 = OnQuit<Exit2>;
using ExitQuit3 = OnQuit<Exit3>;
using FastFailQuit = OnQuit<FastFail>;
using HangQuit = OnQuit<Hang>;
using RaiseQuit = OnQuit<Raise>;
using RequireQuit = OnQuit<Require>;
using TerminateQuit = OnQuit<Terminate>;
using ThrowQuit = OnQuit<Throw>;
using UseAfterFreeQuit = OnQuit<UseAfterFree>;
} // namespace quit

namespace thread {
using AbortThread = OnThread<Abort>;
using AssertThread = OnThread<Assert>;
using BufferOverrunThread = OnThread<BufferOverrun>;
using BufferUnderrunThread = OnThread<BufferUnderrun>;
using CrashThread = OnThread<Crash>;
using PanicThread = OnThread<Panic>;
using ExitThread = OnThread<Exit>;
using ExitThread2 = OnThread<Exit2>;
using ExitThread3 = OnThread<Exit3>;
using FastFailThread = OnThread<FastFail>;
using HangThread = OnThread<Hang>;
using RaiseThread = OnThread<Raise>;
using RequireThread = OnThread<Require>;
using TerminateThread = OnThread<Terminate>;
using ThrowThread = OnThread<Throw>;
using UseAfterFreeThread = OnThread<UseAfterFree>;
} // namespace thread

} // namespace qelappsupport::commands

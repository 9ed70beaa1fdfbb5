#include <qelcore/debug/src/CrashHandler.h>

#include <qelcore/utility/MachineException.h>

#include <execinfo.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace qelcore::debug {
namespace {

struct CrashSignal {
    int mNumber;
    std::string_view mHeading; // One piece, so that no other thread's output lands inside it.
    struct sigaction mPrevious {};
};

constinit std::array<CrashSignal, 5> sCrashSignals{{
    {SIGSEGV, "Crash: SIGSEGV\n"},
    {SIGBUS, "Crash: SIGBUS\n"},
    {SIGILL, "Crash: SIGILL\n"},
    {SIGFPE, "Crash: SIGFPE\n"},
    {SIGABRT, "Crash: SIGABRT\n"},
}};

// The place at which its thread resumes after a machine exception, for as long as it is the thread's innermost.
class ScopedMachineExceptionState {
public:
    ScopedMachineExceptionState() : mOuter(sInnermost) {}
    ~ScopedMachineExceptionState() { sInnermost = mOuter; }

    ScopedMachineExceptionState(const ScopedMachineExceptionState&) = delete;
    ScopedMachineExceptionState& operator=(const ScopedMachineExceptionState&) = delete;

    // Not inlined: the jump leaves indeterminate what was changed in the frame that it lands in.
    [[gnu::noinline]] std::optional<utility::exceptions::MachineException> Run(const std::function<void()>& inBody) {
        if (sigsetjmp(mJumpBuffer, /*savemask*/ 1) != 0) {
            return {{mSignal, CallStack(mFrames.begin(), mFrames.begin() + mFrameCount)}};
        }
        sInnermost = this;
        inBody();
        return std::nullopt;
    }

    // Returns only if this thread is in no scope.
    static void ResumeInnermost(int inSignal) {
        if (ScopedMachineExceptionState* const scope = sInnermost) {
            sInnermost = scope->mOuter;
            scope->mSignal = inSignal;
            scope->mFrameCount = ::backtrace(scope->mFrames.data(), static_cast<int>(scope->mFrames.size()));
            siglongjmp(scope->mJumpBuffer, 1);
        }
    }

private:
    static constinit inline thread_local std::atomic<ScopedMachineExceptionState*> sInnermost = nullptr;

    ScopedMachineExceptionState* const mOuter;
    sigjmp_buf mJumpBuffer{};
    int mSignal = 0;
    std::array<void*, kDefaultCallStackDepth> mFrames{};
    int mFrameCount = 0;
};

// Does what the system would have done had our handler never been installed.
void PassOn(const CrashSignal& inSignal, siginfo_t* inInfo, void* ioContext) {
    const struct sigaction& previous = inSignal.mPrevious;
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        ::signal(inSignal.mNumber, SIG_DFL);
        ::raise(inSignal.mNumber);
        return;
    }
    if ((previous.sa_flags & SA_RESETHAND) != 0) {
        ::signal(inSignal.mNumber, SIG_DFL);
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(inSignal.mNumber, inInfo, ioContext);
    } else {
        previous.sa_handler(inSignal.mNumber);
    }
}

void OnCrashSignal(int inNumber, siginfo_t* inInfo, void* ioContext) {
    const CrashSignal& signal = *std::ranges::find(sCrashSignals, inNumber, &CrashSignal::mNumber);
    if (const bool isFromProcessor = inInfo->si_code > 0; isFromProcessor) {
        ScopedMachineExceptionState::ResumeInnermost(inNumber);
    } else if (signal.mPrevious.sa_handler == SIG_IGN) {
        return;
    }
    const int interruptedError = errno;
    ReportCrash(signal.mHeading);
    errno = interruptedError;
    PassOn(signal, inInfo, ioContext);
}

} // namespace

void InstallCrashHandler() {
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        CaptureCallStack(); // The first one loads the unwinder, which a signal handler must not.

        struct sigaction action {};
        action.sa_sigaction = OnCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        for (CrashSignal& signal : sCrashSignals) {
            ::sigaction(signal.mNumber, &action, &signal.mPrevious);
        }
    });
}

void WriteFromSignalHandler(std::string_view inText) noexcept {
    while (!inText.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(::write(STDERR_FILENO, inText.data(), inText.size()));
        if (written <= 0) {
            return;
        }
        inText.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace qelcore::debug

namespace qelcore::utility::exceptions {

std::optional<MachineException> CatchMachineException(const std::function<void()>& inBody) {
    debug::InstallCrashHandler();
    return debug::ScopedMachineExceptionState().Run(inBody);
}

} // namespace qelcore::utility::exceptions

#include <qelcore/debug/CrashReport.h>

#include <qelcore/debug/src/CrashHandler.h>
#include <qelcore/debug/src/StandardError.h>

#include <atomic>
#include <memory>
#include <string>

namespace qelcore::debug {
namespace {

// Formatted when it is pushed, because a crashed thread may be unable to.
struct Context {
    std::string mText;
    const Context* mOuter;
};

// Atomic because the thread's own signal handler reads them.
constinit thread_local std::atomic<const Context*> sInnermostContext = nullptr;
constinit thread_local std::atomic<bool> sIsReporting = false;

constinit std::atomic<void (*)()> sAttribute = nullptr;

} // namespace

void detail::PushCrashContextForCurrentThread(const utility::Dictionary& inContext) {
    InstallCrashHandler();
    sInnermostContext = new Context{FormatReport("Crash context", inContext), sInnermostContext};
}

void detail::PopCrashContextForCurrentThread() noexcept {
    if (const std::unique_ptr<const Context> popped{sInnermostContext}) {
        sInnermostContext = popped->mOuter;
    }
}

void ReportCrash(std::string_view inHeading) noexcept {
    if (sIsReporting.exchange(true)) {
        return; // The attribution function has crashed in its turn.
    }
    WriteFromSignalHandler(inHeading);
    for (const Context* context = sInnermostContext; context != nullptr; context = context->mOuter) {
        WriteFromSignalHandler(context->mText);
    }
    if (const auto attribute = sAttribute.load()) {
        attribute();
    }
    sIsReporting = false;
}

bool IsReportingCrash() noexcept {
    return sIsReporting;
}

} // namespace qelcore::debug

namespace qelcore::config {

void InstallCrashAttributionFunction(void (*inFunction)()) {
    debug::InstallCrashHandler();
    debug::sAttribute = inFunction;
}

} // namespace qelcore::config

// What a crashing thread says before the process dies. The report goes to standard error: the signal, the thread's
// crash contexts, and the checkpoints that the attribution function leaves. The signal then takes its course, to the
// handler that was there before or to the system.
//
// The signal handlers are installed by the first use of anything here, or of CatchMachineException, and stay.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/Dictionary.h>

namespace qelcore::debug {

namespace detail {

// What ScCrashContext calls. Each pop undoes the latest push of the same thread.
QEL_EXPORT void PushCrashContextForCurrentThread(const utility::Dictionary& inContext);
QEL_EXPORT void PopCrashContextForCurrentThread() noexcept;

} // namespace detail

// Says what this thread is doing, in case it crashes within the scope. Scopes nest; sensitive values are redacted.
class ScCrashContext {
public:
    explicit ScCrashContext(const utility::Dictionary& inContext) {
        detail::PushCrashContextForCurrentThread(inContext);
    }
    ~ScCrashContext() { detail::PopCrashContextForCurrentThread(); }

    ScCrashContext(const ScCrashContext&) = delete;
    ScCrashContext& operator=(const ScCrashContext&) = delete;
};

} // namespace qelcore::debug

namespace qelcore::config {

// Replaces the function that names the culprit of a crash. Any thread. It runs on the crashing thread, inside the
// signal handler, where a lock that the thread held is still held: the less it does, the better.
QEL_EXPORT void InstallCrashAttributionFunction(void (*inFunction)());

} // namespace qelcore::config

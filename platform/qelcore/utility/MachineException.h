// Machine exceptions: the faults, such as a bad memory access, that the processor reports.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/debug/CallStack.h>

#include <functional>
#include <optional>

namespace qelcore::utility::exceptions {

struct MachineException {
    int mSignal = 0;
    debug::CallStack mCallStack; // at the fault
};

// Calls the function, and returns the machine exception that cut it short, if any. Its frames are then abandoned: no
// destructor runs and no lock is released. Calls nest, and catch only on their own thread. A signal that somebody sends
// is no machine exception. The first call installs signal handlers; see <qelcore/debug/CrashReport.h>.
QEL_EXPORT std::optional<MachineException> CatchMachineException(const std::function<void()>& inBody);

// Whether code that catches one should end the process with a report, rather than go on. False at first. Any thread.
QEL_EXPORT void SetShouldCrashOnMachineException(bool inShouldCrash) noexcept;
QEL_EXPORT bool GetShouldCrashOnMachineException() noexcept;

} // namespace qelcore::utility::exceptions

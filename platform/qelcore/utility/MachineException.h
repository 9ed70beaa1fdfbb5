// Machine exceptions: the faults, such as a bad memory access, that the processor reports.
#pragma once

#include <qelcore/Export.h>

namespace qelcore::utility::exceptions {

// Whether code that catches one should end the process with a report, rather than go on. False at first. Any thread.
QEL_EXPORT void SetShouldCrashOnMachineException(bool inShouldCrash) noexcept;
QEL_EXPORT bool GetShouldCrashOnMachineException() noexcept;

} // namespace qelcore::utility::exceptions

// Finding out about, and stopping in, an attached debugger. Any thread.
#pragma once

#include <qelcore/Export.h>

namespace qelcore::debug {

QEL_EXPORT bool IsDebuggerAttached() noexcept;

// Stops in the debugger if one is attached; does nothing otherwise.
QEL_EXPORT void BreakIfDebuggerAttached() noexcept;

} // namespace qelcore::debug

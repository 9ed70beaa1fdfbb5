// The unit of work that executors, timers and threads run.

#pragma once

#include <qelcore/Export.h>

#include <functional>

namespace qelcore::threads {

using Task = std::function<void()>;

// Runs inTask at once. An exception that leaves it is reported as an assertion and goes no further.
QEL_EXPORT void RunAndReportExceptions(const Task& inTask);

} // namespace qelcore::threads

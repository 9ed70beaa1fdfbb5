// The last stop for an exception that has no caller to go to, such as one from a listener.
#pragma once

#include <qelcore/Export.h>

#include <functional>

namespace qelcore::config {

// Calls the function. Whatever it throws is reported as an assertion and goes no further; the result is then false.
QEL_EXPORT bool ExecuteTopLevelFunction(const std::function<void()>& inFunction);

} // namespace qelcore::config

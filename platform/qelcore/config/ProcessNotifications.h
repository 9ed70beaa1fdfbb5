// The first and the last thing that the platform tells a module. The process begins before any initializer runs, and
// ends after the last application state of an orderly quit or of a fast exit. A host that dies, or exits without
// quitting, reports no end.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Parameters.h>

#include <functional>

namespace qelcore::config {

// Registers two functions, at load, for the rest of the process; either may be empty. They are called with the host's
// start-up parameters on the thread that drives the `Application`: begin functions in order of registration, end
// functions in reverse. An exception from one is reported and does not keep the others from running.
class QEL_EXPORT ProcessBeginEndNotificationRegistrar {
public:
    using Function = std::function<void(const Parameters&)>;

    ProcessBeginEndNotificationRegistrar(Function inOnBegin, Function inOnEnd);
};

} // namespace qelcore::config

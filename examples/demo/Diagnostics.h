// What `demo --verbose` adds: all that the library can tell a developer, on standard error.
#pragma once

#include <qelcore/debug/Trail.h>

namespace demo {

// Switches on every trace, the printing of events and the structured log for good, and prints the diagnostic trail,
// which has the failed assertions, for as long as it lives. Nothing is redacted on the way.
class AllDiagnostics {
public:
    AllDiagnostics();

private:
    qelcore::async::ReceiverWithFunctionOnExecutor<qelcore::debug::mirel::Trail> mTrailReceiver;
};

} // namespace demo

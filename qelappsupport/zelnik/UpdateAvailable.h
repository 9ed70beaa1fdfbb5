// Asks the desktop's application manager whether there is an update of the running application. The manager is found
// by the setting "zelnik.bus_name". Thread-safe; both functions may also be called from a completion.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/ImmutableString.h>

#include <functional>

namespace qelappsupport::updateavailable {

// The version and the build are the update's, and empty where the manager gave none.
using UpdateAvailableCompletion = std::function<void(bool inUpdateAvailable, const qelcore::ImmutableString& inVersion,
                                                     const qelcore::ImmutableString& inBuild)>;

// True if the query was sent. The completion, which may be empty, then runs at most once, on a background thread, when
// the answer arrives. It never runs if the manager stays silent, nor for an answer that is an error, that is no JSON
// object or that is of another message type; each of those raises an assertion. False, and no completion, if there is
// no manager to ask.
//
// The call waits until the request has left. When the session bus does not respond, that is up to 5 seconds on every
// call, after which it returns false: call it where such a wait does no harm, not on a thread that draws.
QEL_EXPORT bool CheckUpdateAvailable(const UpdateAvailableCompletion& inCompletion);

// Destroys the completions of unanswered queries without calling them, and makes every later query return false. It
// does not wait for a completion under way. Before the first query it does nothing.
QEL_EXPORT void TerminateUpdateAvailableZelnikClient();

} // namespace qelappsupport::updateavailable

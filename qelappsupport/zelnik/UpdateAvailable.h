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

// True if the query was sent. The completion, which may be empty, then runs once on a background thread when the answer
// arrives; never if the manager stays silent or answers with an error. False if there is no manager to ask.
QEL_EXPORT bool CheckUpdateAvailable(const UpdateAvailableCompletion& inCompletion);

// Destroys the completions of unanswered queries without calling them, and makes every later query return false. It
// does not wait for a completion under way. Before the first query it does nothing.
QEL_EXPORT void TerminateUpdateAvailableZelnikClient();

} // namespace qelappsupport::updateavailable

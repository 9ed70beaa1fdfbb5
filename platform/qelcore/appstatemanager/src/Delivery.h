// For code that must not run in the middle of a state's delivery.
#pragma once

#include <functional>

namespace qelcore::appstatemanager {

// Calls the function at once or, if this thread is inside a state listener, when the states that the thread has
// reported so far have reached every listener. The function must not throw.
void ExecuteOutsideDelivery(std::function<void()> inFunction);

} // namespace qelcore::appstatemanager

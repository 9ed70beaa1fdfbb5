// The handle that keeps a function registered as an observer or a listener.
#pragma once

#include <memory>

namespace qelcore::threads {

// The function is called until the last copy of this is released, which any thread may do, also from inside the
// function. Releasing waits for calls on other threads as CallbackGuard::Revoke does, so what the function uses may be
// destroyed afterwards; do not hold a lock that it takes.
using Subscription = std::shared_ptr<const void>;

} // namespace qelcore::threads

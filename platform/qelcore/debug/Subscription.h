// The handle that keeps a diagnostics observer registered.
#pragma once

#include <memory>

namespace qelcore::debug {

// The observer is called until the last copy of this is released, which any thread may do, also from inside the
// observer. Releasing does not wait: a call under way on another thread runs to its end, so an observer should own
// what it touches.
using Subscription = std::shared_ptr<const void>;

} // namespace qelcore::debug

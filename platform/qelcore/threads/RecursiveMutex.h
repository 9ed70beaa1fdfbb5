// The lock for objects that their own callbacks may re-enter. Hold it with std::lock_guard or std::unique_lock.
#pragma once

#include <mutex>

namespace qelcore::threads {

using RecursiveMutex = std::recursive_mutex;

} // namespace qelcore::threads

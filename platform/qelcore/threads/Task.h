// The unit of work that executors, timers and threads run.
#pragma once

#include <functional>

namespace qelcore::threads {

using Task = std::function<void()>;

} // namespace qelcore::threads

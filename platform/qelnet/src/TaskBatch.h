// Hands many tasks to an executor for the price of one. Waking a pool thread for each completion would cost the
// transfer thread nearly as much as a small request does.
#pragma once

#include <qelcore/threads/Executor.h>

#include <vector>

namespace qelnet {

// As if each were posted: the tasks may run side by side, and one that blocks or throws holds up no other.
void PostBatch(const qelcore::threads::AsyncExecutorPtr& inExecutor, std::vector<qelcore::threads::Task> inTasks);

} // namespace qelnet

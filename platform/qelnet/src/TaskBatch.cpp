#include <qelnet/src/TaskBatch.h>

#include <qelcore/config/TopLevel.h>

#include <atomic>
#include <utility>

namespace qelnet {
namespace {

struct Batch {
    Batch(qelcore::threads::AsyncExecutorPtr inExecutor, std::vector<qelcore::threads::Task> inTasks)
        : mExecutor(std::move(inExecutor)), mTasks(std::move(inTasks)) {}

    const qelcore::threads::AsyncExecutorPtr mExecutor;
    std::vector<qelcore::threads::Task> mTasks;
    std::atomic<std::size_t> mNext{0};
};

// Each worker takes tasks until none is left, but first calls one more, who takes over should this one block.
void AddWorker(const std::shared_ptr<Batch>& inBatch) {
    inBatch->mExecutor->Post([inBatch] {
        std::size_t index = inBatch->mNext++;
        if (index + 1 < inBatch->mTasks.size()) {
            AddWorker(inBatch);
        }
        for (; index < inBatch->mTasks.size(); index = inBatch->mNext++) {
            qelcore::config::ExecuteTopLevelFunction(std::exchange(inBatch->mTasks[index], nullptr));
        }
    });
}

} // namespace

void PostBatch(const qelcore::threads::AsyncExecutorPtr& inExecutor, std::vector<qelcore::threads::Task> inTasks) {
    if (!inTasks.empty()) {
        AddWorker(std::make_shared<Batch>(inExecutor, std::move(inTasks)));
    }
}

} // namespace qelnet

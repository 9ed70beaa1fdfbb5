/*
 * Builds two thread pools and a tree of executors over each, on first use, and hands out the roots
 * or new children of them. Work of every kind ends up in one of the two pools; the executors
 * differ in what they count, refuse and keep in order. The pools are immortal because executors
 * refer to their queues without owning them.
 */
#include <qelcore/threads/Executor.h>

#include <qelcore/threads/src/QueueExecutor.h>
#include <qelcore/threads/src/ThreadPool.h>
#include <qelcore/utility/Immortal.h>

namespace qelcore::threads {
namespace {

// The order of members matters: each root takes a reference to a pool above it, and the last one
// takes the I/O root as its parent.
struct Pools {
    ThreadPool mCPUBound{"qel.cpu", ThreadPool::Growth::kUpToCores};
    ThreadPool mIOBound{"qel.io", ThreadPool::Growth::kWhenStalled};

    std::shared_ptr<QueueExecutor> mCPUBoundRoot = std::make_shared<QueueExecutor>(mCPUBound);
    std::shared_ptr<QueueExecutor> mIOBoundRoot = std::make_shared<QueueExecutor>(mIOBound);
    std::shared_ptr<QueueExecutor> mPreTerminationRoot =
        std::make_shared<QueueExecutor>(mIOBoundRoot, QueueExecutor::Order::kAsParent);
};

Pools& GetPools() {
    static utility::Immortal<Pools> sPools;
    return *sPools;
}

AsyncExecutorPtr CreateChild(const std::shared_ptr<QueueExecutor>& inParent) {
    return std::make_shared<QueueExecutor>(inParent, QueueExecutor::Order::kAsParent);
}

} // namespace

AsyncExecutor::~AsyncExecutor() = default;

const std::shared_ptr<QueueExecutor>& GetCPUBoundRoot() {
    return GetPools().mCPUBoundRoot;
}

const std::shared_ptr<QueueExecutor>& GetIOBoundRoot() {
    return GetPools().mIOBoundRoot;
}

const std::shared_ptr<QueueExecutor>& GetPreTerminationRoot() {
    return GetPools().mPreTerminationRoot;
}

AsyncExecutorPtr GetCPUBoundExecutor() {
    return GetCPUBoundRoot();
}

AsyncExecutorPtr GetIOBoundExecutor() {
    return GetIOBoundRoot();
}

AsyncExecutorPtr CreateCPUBoundExecutor() {
    return CreateChild(GetCPUBoundRoot());
}

AsyncExecutorPtr CreateIOBoundExecutor() {
    return CreateChild(GetIOBoundRoot());
}

AsyncExecutorPtr CreateGreedySubExecutor() {
    return CreateChild(GetIOBoundRoot());
}

AsyncExecutorPtr CreatePreTerminationExecutor() {
    return CreateChild(GetPreTerminationRoot());
}

// The cast is unchecked, so the parent must be a QueueExecutor and not null. A serial parent
// shares its strand with the new executor.
AsyncExecutorPtr CreateSubExecutor(const AsyncExecutorPtr& inParent) {
    return std::make_shared<QueueExecutor>(std::static_pointer_cast<QueueExecutor>(inParent),
                                           QueueExecutor::Order::kSerial);
}

} // namespace qelcore::threads

#include <qelappsupport/commands/src/FaultVariants.h>

#include <qelcore/threads/Executor.h>

#include <atomic>
#include <memory>

namespace qelappsupport::commands {
namespace {

class PendingQuitAction {
public:
    ~PendingQuitAction() { Replace(nullptr); }

    // Runs the action that it takes out. No lock is held meanwhile, because that action may call `exit`.
    void Replace(std::unique_ptr<Action> inAction) noexcept {
        if (const std::unique_ptr<Action> replaced{mAction.exchange(inAction.release())}) {
            (*replaced)();
        }
    }

private:
    std::atomic<Action*> mAction = nullptr; // owned
};

// Not immortal: its destruction is the moment that the "quit." commands are about.
constinit PendingQuitAction sPendingQuitAction;

} // namespace

void SetPendingQuitAction(Action inAction) {
    sPendingQuitAction.Replace(std::make_unique<Action>(std::move(inAction)));
}

void PostToNewExecutor(Action inAction, bool inIOBound) {
    namespace threads = qelcore::threads;
    const auto executor = inIOBound ? threads::CreateIOBoundExecutor() : threads::CreateCPUBoundExecutor();
    executor->Post(std::move(inAction));
}

} // namespace qelappsupport::commands

#include <qelnet/Network.h>

#include <qelcore/config/Initializer.h>
#include <qelcore/config/Settings.h>
#include <qelcore/config/TopLevel.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>
#include <qelnet/http/RequestProcessor.h>
#include <qelnet/src/HeaderRules.h>
#include <qelnet/src/Transport.h>
#include <qelnet/src/WireURL.h>

#include <fmt/core.h>

#include <map>
#include <mutex>
#include <utility>

namespace qelnet {
namespace {

namespace threads = qelcore::threads;

constexpr qelcore::config::Setting kAuthorityFile{"net.ca_file"};

// At the default level, so it names the origin alone.
bool Refuse(const Request& inRequest, std::string_view inReason) {
    QEL_TRACE(1, "qelnet",
              fmt::format("Refused {} {}: {}\n", GetMethodName(inRequest.mMethod),
                          GetOriginText(inRequest.mURL).value_or("(no origin)"), inReason));
    return false;
}

class GlobalRequestProcessor final : public http::RequestProcessor {
public:
    bool Send(Request inRequest, CompletionFunction inCompletion) override {
        std::optional<URL> url = ToWireURL(inRequest.mURL);
        if (!url) {
            return Refuse(inRequest, "not an http or https URL");
        }
        if (!AreWellFormed(inRequest.mHeaders)) {
            return Refuse(inRequest, "malformed header");
        }
        inRequest.mURL = std::move(*url);
        return !threads::IsProcessExiting() &&
               mTransport.Add(std::move(inRequest), std::move(inCompletion), kAuthorityFile.Get());
    }

    void TryToCancelRequest(const RequestID& inID) override { mTransport.Cancel(inID); }

    void DispatchTask(threads::Task inTask, std::chrono::milliseconds inDelay) override {
        std::unique_lock lock(mMutex);
        if (inDelay.count() <= 0 || mIsShutDown) {
            lock.unlock();
            Dispatch(inTask);
            return;
        }
        const std::uint64_t key = mNextKey++;
        mDelayedTasks.emplace(key, std::move(inTask));
        lock.unlock();
        mExecutor->PostAfter(inDelay, [this, key] { RunDelayedTask(key); });
    }

    void Shutdown() override {
        // First, so that the tasks released below find their requests refused.
        mTransport.Stop();

        std::unique_lock lock(mMutex);
        mIsShutDown = true;
        auto tasks = std::exchange(mDelayedTasks, {});
        lock.unlock();
        for (auto& [key, task] : tasks) {
            mExecutor->Post(std::move(task));
        }
    }

private:
    // The executors stop right after a shutdown, yet requests that wait in other processors must still end: behind a
    // completion that is running, or for a token that the host gives later. At exit only the pool's own tasks carry
    // on, as they are waited for before static objects are destroyed.
    void Dispatch(const threads::Task& inTask) {
        if (!mExecutor->Post(inTask) && (mExecutor->RunsOnCurrentThread() || !threads::IsProcessExiting())) {
            qelcore::config::ExecuteTopLevelFunction(inTask);
        }
    }

    void RunDelayedTask(std::uint64_t inKey) {
        std::unique_lock lock(mMutex);
        const auto entry = mDelayedTasks.extract(inKey);
        lock.unlock();
        if (entry) {
            entry.mapped()();
        }
    }

    const threads::AsyncExecutorPtr mExecutor = threads::CreateIOBoundExecutor();

    // Registering after libcurl's set-up stops the thread before OpenSSL cleans up at exit, should OpenSSL have been
    // set up before this library was loaded and so keep its clean-up (see Transport.cpp).
    Transport mTransport{mExecutor, [this] { threads::CallAtExit([this] { Shutdown(); }); }};

    std::mutex mMutex; // Guards the members below.
    bool mIsShutDown = false;
    std::uint64_t mNextKey = 0;
    std::map<std::uint64_t, threads::Task> mDelayedTasks; // Kept here because a shutdown drops the executor's timers.
};

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = "qelnet",
    .mTerminate = [] { http::GetGlobalRequestProcessor()->Shutdown(); },
});

} // namespace

http::RequestProcessorPtr http::GetGlobalRequestProcessor() {
    static const qelcore::utility::Immortal<RequestProcessorPtr> sProcessor(std::make_shared<GlobalRequestProcessor>());
    return *sProcessor;
}

bool GET(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL, const Headers& inHeaders,
         const Configuration& inConfiguration) {
    return http::GetGlobalRequestProcessor()->GET(inID, inCompletion, inURL, inHeaders, inConfiguration);
}

void TryToCancelRequest(const RequestID& inID) {
    http::GetGlobalRequestProcessor()->TryToCancelRequest(inID);
}

} // namespace qelnet

#include <qelappsupport/analytics/src/shipping/EventLogger.h>

#include <qelappsupport/analytics/src/transport/ConsentGate.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/threads/Shutdown.h>
#include <qelnet/ConnectionMonitor.h>
#include <qelnet/http/ThrottlingProcessor.h>

#include <chrono>
#include <utility>

namespace qelappsupport::analytics {
namespace {

namespace threads = qelcore::threads;
namespace http = qelnet::http;

constexpr std::size_t kMaxQueueSize = 250;

// More messages than this do not wait for the request under way, or the queue would soon overflow.
constexpr std::size_t kMaxGathered = kMaxQueueSize / 2;

// How soon the loop looks again at messages that it could not send.
constexpr std::chrono::seconds kSendDelay{5};

constexpr std::chrono::hours kShutdownLimit{24};

bool IsTerminating() {
    using namespace qelcore::appstatemanager;
    return HasReachedAppStateAlready(AppState::kTerminating) || threads::IsProcessExiting();
}

bool IsOnline() {
    return qelnet::ConnectionMonitor::GetNetworkState() == qelnet::NetworkState::kOnline;
}

} // namespace

EventLogger::~EventLogger() {
    if (mState == State::kStarted) {
        qelnet::ConnectionMonitor::Stop();
    }
}

void EventLogger::Startup() {
    const std::lock_guard lock(mMutex);
    if (mState != State::kCreated) {
        return;
    }
    mExecutor = threads::CreateSubExecutor(threads::CreateCPUBoundExecutor());
    mTrackingProcessor =
        std::make_shared<http::TrackingProcessor>(http::ThrottlingWriteProcessor::Create(1, GetConsentGate()));
    mSendTask = threads::QueueOnlyOnce::Create(
        [weakSelf = weak_from_this()] {
            if (const auto self = weakSelf.lock()) {
                self->RunSendLoop();
            }
        },
        mExecutor, kSendDelay);
    qelnet::ConnectionMonitor::Start();
    mState = State::kStarted;
    mSendTask->QueueNow();
}

void EventLogger::Shutdown() {
    {
        const std::lock_guard lock(mMutex);
        if (mState == State::kCreated) {
            return;
        }
        if (std::exchange(mState, State::kShutDown) == State::kStarted) {
            qelnet::ConnectionMonitor::Stop();
        }
    }
    // The loop comes to rest first, so that no request starts after the others were cancelled.
    mExecutor->Terminate();
    mExecutor->Flush();
    mTrackingProcessor->TryToCancelAllTrackedRequests();
    mTrackingProcessor->GetGate().PassThroughFor(kShutdownLimit);
}

void EventLogger::Log(qelcore::serialization::grammar::object&& ioData, const boost::posix_time::ptime& inTime) {
    const SplunkLoggerSettings settings = GetSplunkLoggerSettings();
    if (settings.IsAnonymous() || IsTerminating()) {
        return;
    }
    {
        const std::lock_guard lock(mMutex);
        mQueue.push_back({std::exchange(ioData, {}), inTime});
        if (mQueue.size() > kMaxQueueSize) {
            mQueue.pop_front();
        }
        if (mState != State::kStarted) {
            return;
        }
    }
    if (settings.AllowsSending() && IsOnline() && !mTrackingProcessor->AreThereOutstandingRequests()) {
        mSendTask->QueueNow();
    } else {
        mSendTask->Queue();
    }
}

void EventLogger::RunSendLoop() {
    if (IsOnline()) {
        SendBatchIfDue();
    }
    if (HasQueuedMessages()) {
        mSendTask->Queue();
    }
}

void EventLogger::SendBatchIfDue() {
    // The settings that allow a batch also address it, however they change meanwhile. They are read under the lock, so
    // that what is logged after a change of user cannot leave under the name of the one before.
    std::unique_lock lock(mMutex);
    const SplunkLoggerSettings settings = GetSplunkLoggerSettings();
    const std::size_t threshold = mTrackingProcessor->AreThereOutstandingRequests() ? kMaxGathered : 0;
    if (!settings.AllowsSending() || mQueue.size() <= threshold) {
        return;
    }
    EventBatch batch = std::exchange(mQueue, {});
    lock.unlock();

    if (auto request = BuildBatchRequest(std::move(batch), settings)) {
        mTrackingProcessor->Send(std::move(*request), [task = mSendTask](const auto&...) { task->QueueNow(); });
    }
}

bool EventLogger::HasQueuedMessages() {
    const std::lock_guard lock(mMutex);
    return !mQueue.empty();
}

} // namespace qelappsupport::analytics

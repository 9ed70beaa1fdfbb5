// The shipper's queue and its send loop. While the service is idle a message leaves at once; while a request is under
// way messages gather, so a burst costs few requests.
#pragma once

#include <qelappsupport/analytics/SplunkLogger.h>
#include <qelappsupport/analytics/src/shipping/EventBatch.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/threads/QueueOnlyOnce.h>
#include <qelnet/http/TrackingProcessor.h>

#include <memory>
#include <mutex>

namespace qelappsupport::analytics {

// Thread-safe. Must be owned by a std::shared_ptr; the send loop holds it weakly.
class EventLogger final : public SplunkLogger, public std::enable_shared_from_this<EventLogger> {
public:
    ~EventLogger() override;

    void Startup() override;
    void Shutdown() override;
    void Log(qelcore::serialization::grammar::object&& ioData, const boost::posix_time::ptime& inTime) override;

private:
    enum class State { kCreated, kStarted, kShutDown };

    void RunSendLoop();
    void SendBatchIfDue();
    bool HasQueuedMessages();

    // Guards mQueue and mState. It comes before the locks of the settings and of the tracking processor.
    std::mutex mMutex;
    EventBatch mQueue;
    State mState = State::kCreated;

    // Set as mState leaves kCreated, and constant from then on.
    qelcore::threads::AsyncExecutorPtr mExecutor;
    std::shared_ptr<qelnet::http::TrackingProcessor> mTrackingProcessor;
    std::shared_ptr<qelcore::threads::QueueOnlyOnce> mSendTask;
};

} // namespace qelappsupport::analytics

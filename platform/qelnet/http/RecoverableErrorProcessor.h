// A processor that sends a request again when it failed for a passing reason.
//
// It waits 0.5, 1, 2, 4, 8 and 16 seconds between attempts; the seventh answer is final. It never repeats a PATCH, a
// request whose configuration forbids it, or a stream that has delivered data.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/http/ForwardingProcessor.h>
#include <qelnet/http/RetryEngine.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qelnet::http {

// Must be owned by a std::shared_ptr; its requests keep it alive.
class QEL_EXPORT RecoverableErrorProcessor : public ForwardingProcessor,
                                             public std::enable_shared_from_this<RecoverableErrorProcessor> {
public:
    // Hears true when a request begins to be recovered and false just before that request completes, on the threads
    // of the completions. May be empty.
    using NotificationFunction = std::function<void(bool inIsRecovering)>;

    RecoverableErrorProcessor(NotificationFunction inNotify, RequestProcessorPtr inNext);

    // While off, every failure is final. On at first.
    void SetShouldRecoverErrors(bool inShouldRecover);

    bool Send(Request inRequest, CompletionFunction inCompletion) override;
    void TryToCancelRequest(const RequestID& inID) override;

    // Asked, outside any lock, about each failed attempt while a retry remains; inMethod is the method's name. An
    // unreachable server is always recoverable. A lost connection, 502, 503 and 504 are too, except for a POST, which
    // may have taken effect.
    virtual bool IsRecoverableError(const qelcore::ImmutableString& inMethod, const ResponsePtr& inResponse);

private:
    struct Job;
    using JobPtr = std::shared_ptr<Job>;

    bool Attempt(const JobPtr& inJob);
    void OnAnswer(const JobPtr& inJob, const ResponsePtr& inResponse);
    void Resend(const JobPtr& inJob);
    bool IsCancelled(const Job& inJob);
    void Forget(const JobPtr& inJob);
    void Finish(const JobPtr& inJob, const ResponsePtr& inResponse);

    const NotificationFunction mNotify;
    std::atomic<bool> mShouldRecover{true};
    const RetryPolicy<Job> mRetryPolicy;
    RetryEngine mRetries{*this};

    std::mutex mMutex; // Guards mJobs and the state of each job. Never held while calling out.
    std::multimap<RequestID, JobPtr> mJobs;
};

} // namespace qelnet::http

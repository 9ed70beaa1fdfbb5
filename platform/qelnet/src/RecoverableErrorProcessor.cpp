#include <qelnet/http/RecoverableErrorProcessor.h>

#include <qelcore/config/TopLevel.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qelnet::http {
namespace {

using qelcore::config::ExecuteTopLevelFunction;

} // namespace

struct RecoverableErrorProcessor::Job {
    // Both are dropped when the job ends, since a timer may hold it for a while longer.
    Request mRequest;
    CompletionFunction mCompletion;

    // Touched by one attempt at a time.
    int mRetries = 0; // Made so far.
    std::shared_ptr<bool> mHasStreamed;

    bool mIsCancelled = false;
    bool mHasEnded = false;
};

RecoverableErrorProcessor::RecoverableErrorProcessor(NotificationFunction inNotify, RequestProcessorPtr inNext)
    : ForwardingProcessor(std::move(inNext)),
      mNotify(std::move(inNotify)),
      mRetryPolicy{
          .mSchedule = {.mFirstWait = std::chrono::milliseconds(500), .mMostRetries = 6},
          // A failure that the caller has not seen any of, while recovery is on, and that the owner deems passing.
          .mMayRecover =
              [this](const Job& inJob, const ResponsePtr& inAnswer) {
                  const int status = inAnswer->GetStatusCode();
                  const bool hasFailed = status == kStatusNoAnswer || status >= 400;
                  const bool hasStreamed = inJob.mHasStreamed && *inJob.mHasStreamed;
                  return hasFailed && !hasStreamed && mShouldRecover &&
                         IsRecoverableError(GetMethodName(inJob.mRequest.mMethod), inAnswer);
              },
      } {}

void RecoverableErrorProcessor::SetShouldRecoverErrors(bool inShouldRecover) {
    mShouldRecover = inShouldRecover;
}

bool RecoverableErrorProcessor::Send(Request inRequest, CompletionFunction inCompletion) {
    if (inRequest.mMethod == Method::kPatch || !inRequest.mConfiguration.mMayRepeat) {
        return ForwardingProcessor::Send(std::move(inRequest), std::move(inCompletion));
    }

    const auto job = std::make_shared<Job>(Job{std::move(inRequest), std::move(inCompletion)});
    if (DataReadyFunction& dataReady = job->mRequest.mDataReady) {
        job->mHasStreamed = std::make_shared<bool>(false);
        dataReady = [hasStreamed = job->mHasStreamed, receive = std::move(dataReady)](const auto&... inArguments) {
            *hasStreamed = true;
            receive(inArguments...);
        };
    }
    {
        const std::lock_guard lock(mMutex);
        mJobs.emplace(job->mRequest.mID, job);
    }
    const bool accepted = Attempt(job);
    if (!accepted) {
        Forget(job);
    }
    return accepted;
}

void RecoverableErrorProcessor::TryToCancelRequest(const RequestID& inID) {
    {
        const std::lock_guard lock(mMutex);
        for (auto [entry, end] = mJobs.equal_range(inID); entry != end; ++entry) {
            entry->second->mIsCancelled = true;
        }
    }
    const std::vector<RetryEngine::Task> endings = mRetries.Withdraw(inID);
    // Before the completions, which may use the identifier again.
    ForwardingProcessor::TryToCancelRequest(inID);
    for (const RetryEngine::Task& ending : endings) {
        DispatchTask(ending);
    }
}

bool RecoverableErrorProcessor::IsRecoverableError(const qelcore::ImmutableString& inMethod,
                                                   const ResponsePtr& inResponse) {
    if (inResponse->GetError() == Error::kUnreachable) {
        return true;
    }
    const int status = inResponse->GetStatusCode();
    return inMethod != GetMethodName(Method::kPost) &&
           (inResponse->GetError() == Error::kConnectionLost || (status >= 502 && status <= 504));
}

bool RecoverableErrorProcessor::Attempt(const JobPtr& inJob) {
    return ForwardingProcessor::Send(
        inJob->mRequest, [self = shared_from_this(), inJob](const RequestID&, const ResponsePtr& inResponse) {
            self->OnAnswer(inJob, inResponse);
        });
}

void RecoverableErrorProcessor::OnAnswer(const JobPtr& inJob, const ResponsePtr& inResponse) {
    // What the owner's functions throw must not cost the request its completion.
    std::optional<std::chrono::milliseconds> wait;
    ExecuteTopLevelFunction([&] { wait = mRetryPolicy.WaitBefore(inJob->mRetries + 1, *inJob, inResponse); });
    if (!wait) {
        Finish(inJob, inResponse);
        return;
    }
    if (inJob->mRetries++ == 0 && mNotify) {
        ExecuteTopLevelFunction([&] { mNotify(true); });
    }

    const auto self = shared_from_this();
    const RetryEngine::Ticket ticket = mRetries.Wait(
        inJob->mRequest.mID, *wait, [self, inJob] { self->Resend(inJob); },
        [self, inJob] { self->Finish(inJob, std::make_shared<Response>(kStatusCancelled)); });
    // A cancel that came while the attempt was out, or just now, found no wait to withdraw.
    if (IsCancelled(*inJob)) {
        if (const RetryEngine::Task ending = mRetries.Withdraw(ticket)) {
            ending();
        }
    }
}

void RecoverableErrorProcessor::Resend(const JobPtr& inJob) {
    const RequestID id = inJob->mRequest.mID;
    if (!Attempt(inJob)) {
        Finish(inJob, std::make_shared<Response>(kStatusCancelled));
        return;
    }

    // A cancel that came just now may have reached the next processor before the attempt did.
    std::unique_lock lock(mMutex);
    const bool missedCancel = inJob->mIsCancelled && !inJob->mHasEnded;
    lock.unlock();
    if (missedCancel) {
        ForwardingProcessor::TryToCancelRequest(id);
    }
}

bool RecoverableErrorProcessor::IsCancelled(const Job& inJob) {
    const std::lock_guard lock(mMutex);
    return inJob.mIsCancelled;
}

void RecoverableErrorProcessor::Forget(const JobPtr& inJob) {
    const std::lock_guard lock(mMutex);
    const auto [first, last] = mJobs.equal_range(inJob->mRequest.mID);
    mJobs.erase(std::find_if(first, last, [&](const auto& inEntry) { return inEntry.second == inJob; }));
    inJob->mHasEnded = true;
}

void RecoverableErrorProcessor::Finish(const JobPtr& inJob, const ResponsePtr& inResponse) {
    Forget(inJob);
    const Request request = std::exchange(inJob->mRequest, {});
    const CompletionFunction completion = std::exchange(inJob->mCompletion, nullptr);
    if (inJob->mRetries > 0 && mNotify) {
        ExecuteTopLevelFunction([&] { mNotify(false); });
    }
    if (completion) {
        completion(request.mID, inResponse);
    }
}

} // namespace qelnet::http

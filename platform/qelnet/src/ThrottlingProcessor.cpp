#include <qelnet/http/ThrottlingProcessor.h>

#include <qelnet/http/ForwardingProcessor.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <utility>

namespace qelnet::http {
namespace {

enum class Access { kRead, kWrite };

Access GetAccess(Method inMethod) {
    return inMethod == Method::kGet || inMethod == Method::kHead ? Access::kRead : Access::kWrite;
}

class ThrottlingProcessor final : public ForwardingProcessor, public std::enable_shared_from_this<ThrottlingProcessor> {
public:
    ThrottlingProcessor(Access inAccess, std::size_t inLimit, RequestProcessorPtr inNext)
        : ForwardingProcessor(std::move(inNext)), mAccess(inAccess), mLimit(inLimit) {}

    bool Send(Request inRequest, CompletionFunction inCompletion) override {
        if (mLimit == 0 || GetAccess(inRequest.mMethod) != mAccess) {
            return ForwardingProcessor::Send(std::move(inRequest), std::move(inCompletion));
        }
        {
            const std::lock_guard lock(mMutex);
            if (mInFlight == mLimit) {
                mWaiting.push_back({inRequest.mID, std::move(inRequest), std::move(inCompletion)});
                return true;
            }
            ++mInFlight;
        }
        const bool accepted = SendInPlace(std::move(inRequest), std::move(inCompletion));
        if (!accepted) {
            PassPlaceOn();
        }
        return accepted;
    }

    void TryToCancelRequest(const RequestID& inID) override {
        Waiters cancelled;
        {
            const std::lock_guard lock(mMutex);
            for (auto waiter = mWaiting.begin(); waiter != mWaiting.end();) {
                if (const auto current = waiter++; current->mID == inID) {
                    cancelled.splice(cancelled.end(), mWaiting, current);
                }
            }
            for (Waiter& waiter : mStarting) {
                waiter.mIsCancelled |= waiter.mID == inID;
            }
        }
        // Before the completions, which may use the identifier again.
        ForwardingProcessor::TryToCancelRequest(inID);
        for (Waiter& waiter : cancelled) {
            CompleteAsCancelled(inID, std::move(waiter.mCompletion));
        }
    }

private:
    struct Waiter {
        RequestID mID;
        Request mRequest;
        CompletionFunction mCompletion;
        bool mIsCancelled = false;
    };
    using Waiters = std::list<Waiter>;

    // Sends a request that holds a place.
    bool SendInPlace(Request inRequest, CompletionFunction inCompletion) {
        return ForwardingProcessor::Send(std::move(inRequest),
                                         [self = shared_from_this(), completion = std::move(inCompletion)](
                                             const RequestID& inID, const ResponsePtr& inResponse) {
                                             self->PassPlaceOn();
                                             if (completion) {
                                                 completion(inID, inResponse);
                                             }
                                         });
    }

    // Gives a place to the first waiter that the next processor accepts, or frees it.
    void PassPlaceOn() {
        while (const auto waiter = TakeWaiterOrFreePlace()) {
            const bool accepted = SendInPlace(std::move((*waiter)->mRequest), (*waiter)->mCompletion);
            Waiter started = EndStart(*waiter);
            if (accepted) {
                if (started.mIsCancelled) {
                    ForwardingProcessor::TryToCancelRequest(started.mID);
                }
                return;
            }
            CompleteAsCancelled(started.mID, std::move(started.mCompletion));
        }
    }

    std::optional<Waiters::iterator> TakeWaiterOrFreePlace() {
        const std::lock_guard lock(mMutex);
        if (mWaiting.empty()) {
            --mInFlight;
            return std::nullopt;
        }
        mStarting.splice(mStarting.begin(), mWaiting, mWaiting.begin());
        return mStarting.begin();
    }

    Waiter EndStart(Waiters::iterator inWaiter) {
        const std::lock_guard lock(mMutex);
        Waiter waiter = std::move(*inWaiter);
        mStarting.erase(inWaiter);
        return waiter;
    }

    const Access mAccess;
    const std::size_t mLimit;

    std::mutex mMutex; // Guards the members below.
    std::size_t mInFlight = 0;
    Waiters mWaiting;
    Waiters mStarting; // On their way to the next processor, which would not yet know them if they were cancelled.
};

} // namespace

RequestProcessorPtr ThrottlingReadProcessor::Create(std::size_t inLimit, RequestProcessorPtr inNext) {
    return std::make_shared<ThrottlingProcessor>(Access::kRead, inLimit, std::move(inNext));
}

RequestProcessorPtr ThrottlingWriteProcessor::Create(std::size_t inLimit, RequestProcessorPtr inNext) {
    return std::make_shared<ThrottlingProcessor>(Access::kWrite, inLimit, std::move(inNext));
}

} // namespace qelnet::http

// Sending a request again after a failure that may pass. Every road that retries declares its policy, the schedule of
// its waits beside the predicate of which failures pass, and holds its waits in an engine of its own:
//
//     const RetryPolicy<Request> kPolicy{.mSchedule = {.mFirstWait = 2s, .mMostRetries = 5}, .mMayRecover = IsBusy};
//     if (const auto wait = kPolicy.WaitBefore(retry, request, response)) {
//         mRetries.Wait(request.mID, *wait, [=] { Send(request, retry + 1); }, [=] { EndAsCancelled(request); });
//     }
//
// What stays with the road is its own: how an attempt is sent, what it does as a wait begins, and how a withdrawn wait
// ends.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/http/RequestProcessor.h>
#include <qelnet/http/RetrySchedule.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qelnet::http {

// Attempt is what the road knows of a request beside its answer.
template <class Attempt>
struct RetryPolicy {
    RetrySchedule mSchedule;
    // Whether a failed attempt may come right if it is sent again. Asked only while a retry remains.
    std::function<bool(const Attempt& inAttempt, const ResponsePtr& inAnswer)> mMayRecover;

    // The wait before retry inRetry, counted from 1, that inAnswer calls for; none if the answer is final.
    std::optional<std::chrono::milliseconds> WaitBefore(int inRetry, const Attempt& inAttempt,
                                                        const ResponsePtr& inAnswer) const {
        const std::optional<std::chrono::milliseconds> wait = mSchedule.WaitBefore(inRetry);
        return wait && mMayRecover(inAttempt, inAnswer) ? wait : std::nullopt;
    }
};

// The waits of one road. Each ends once: by its resend when the wait is over, or by its withdrawn ending. A wait holds
// its two tasks until it ends and no longer, though its timer may still run; a resend keeps alive what it needs. A
// wait whose timer the processor drops is dropped with it. Thread-safe; nothing is called under its lock.
class QEL_EXPORT RetryEngine {
    struct Entry;

public:
    using Task = std::function<void()>;

    // Names one wait, to withdraw it alone.
    class Ticket {
        friend class RetryEngine;
        std::weak_ptr<Entry> mEntry;
    };

    // The waits run out on inTimers' DispatchTask, so a shutdown cuts them short; it must outlive the engine.
    explicit RetryEngine(RequestProcessor& inTimers);
    RetryEngine(const RetryEngine&) = delete;
    RetryEngine& operator=(const RetryEngine&) = delete;

    // Waits, then runs inResend where completions run. Once the engine is closed, runs inWithdrawn at once instead,
    // here. Either may be empty.
    Ticket Wait(const RequestID& inID, std::chrono::milliseconds inWait, Task inResend, Task inWithdrawn);

    // Each withdrawal hands the endings back instead of running them, for the caller to run where and when it must;
    // empty endings are left out.

    // The ending of this wait, or none if it has ended.
    [[nodiscard]] Task Withdraw(const Ticket& inTicket);
    // The endings of the waits of this request, in the order in which they began.
    [[nodiscard]] std::vector<Task> Withdraw(const RequestID& inID);
    // The endings of every wait, by request identifier and then in order; from now on each new wait is withdrawn as
    // it begins.
    [[nodiscard]] std::vector<Task> Close();

private:
    struct State;

    RequestProcessor& mTimers;
    const std::shared_ptr<State> mState; // Shared with the timers, which may outlive the engine.
};

} // namespace qelnet::http

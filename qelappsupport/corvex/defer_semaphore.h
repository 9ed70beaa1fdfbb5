// Limits how many asynchronous jobs run at once, without blocking a thread: waiting for a token is itself a deferred.
#pragma once

#include <qelappsupport/corvex/defer.h>
#include <qelcore/Export.h>

#include <boost/enable_shared_from_this.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvex {

// Must be owned by a boost::shared_ptr; otherwise it throws boost::bad_weak_ptr.
class QEL_EXPORT _ConcurrencyPrimitive : public boost::enable_shared_from_this<_ConcurrencyPrimitive> {
public:
    virtual ~_ConcurrencyPrimitive();

    // Fires once the caller holds a token, with an any_value that holds a shared pointer to this primitive. Cancelling
    // it before then gives up the place in the queue.
    virtual defer_ptr acquire() = 0;

    virtual void release() = 0;

    // Calls `f` once a token is held, and keeps the token until the outcome of `f` is there, which the returned
    // deferred then delivers. If that is cancelled while it waits for a token, `f` is never called.
    defer_ptr run(const boost::function<result_ptr()>& f);
};

// Thread-safe. Waiters are served in order of arrival, on the thread that frees their token and outside the lock.
class QEL_EXPORT DeferredSemaphore final : public _ConcurrencyPrimitive {
public:
    explicit DeferredSemaphore(std::int32_t t);

    defer_ptr acquire() override;

    // One place in the queue from which a series of jobs takes a token each, in turn, so that the series keeps its
    // place however long it is. Whenever the place comes first and a token is free, `take` is called with that token,
    // outside the lock and perhaps on several threads at once. If it returns true it has taken the token, and
    // releases it itself; if false, the token goes on and the place is given up. The returned deferred fires with an
    // empty value when the series gives its place up; cancelling it gives the place up before then. `take` must not
    // throw.
    defer_ptr acquire_series(const boost::function<bool()>& take);

    // If this thread is serving a waiter already, the next is served when that returns, so the call stack stays flat.
    void release() override;

private:
    using ticket = std::uint64_t;

    struct waiter {
        defer_ptr acquired;           // Fires with the token; for a series, when the place is given up.
        boost::function<bool()> take; // Empty but for a series.
    };

    void serve_waiters(std::unique_lock<std::mutex>& lock);

    // False if the waiter was cancelled after it had left the queue.
    bool hand_token(defer& waiter);

    // Hands the first waiter, a series, one token if it takes it. Returns with the lock held.
    void serve_series(std::unique_lock<std::mutex>& lock);

    defer_ptr make_waiter(ticket place);

    void cancel_acquire(ticket place);

    const std::int32_t limit;

    std::mutex mutex; // Guards all below.
    std::int32_t tokens;
    std::map<ticket, waiter> waiting;
    ticket next_ticket = 0;
    std::vector<std::thread::id> serving_threads;
};

} // namespace corvex

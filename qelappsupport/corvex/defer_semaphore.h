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

    // If this thread is serving a waiter already, the next is served when that returns, so the call stack stays flat.
    void release() override;

private:
    using ticket = std::uint64_t;

    void serve_waiters(std::unique_lock<std::mutex>& lock);

    // False if the waiter was cancelled after it had left the queue.
    bool hand_token(defer& waiter);

    void cancel_acquire(ticket place);

    const std::int32_t limit;

    std::mutex mutex; // Guards all below.
    std::int32_t tokens;
    std::map<ticket, defer_ptr> waiting;
    ticket next_ticket = 0;
    std::vector<std::thread::id> serving_threads;
};

} // namespace corvex

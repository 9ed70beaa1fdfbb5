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

class _ConcurrencyPrimitive;

// One token of a primitive, held: it goes back once, when release is called or else when the token goes. A token that
// was moved from or given back holds nothing. Like any value, one token is for one thread at a time.
class QEL_EXPORT token {
public:
    token() = default;
    token(token&& other) noexcept;
    token& operator=(token&& other) noexcept;
    ~token();

    explicit operator bool() const noexcept { return static_cast<bool>(primitive); }

    void release();

    // Calls `f`, and keeps the token until the outcome of `f` is there, which the returned deferred then delivers.
    defer_ptr run(const boost::function<result_ptr()>& f) &&;

private:
    friend class _ConcurrencyPrimitive;
    friend class DeferredSemaphore;

    // Takes over a token that was counted out of the primitive.
    explicit token(boost::shared_ptr<_ConcurrencyPrimitive> taken) noexcept;

    boost::shared_ptr<_ConcurrencyPrimitive> primitive;
};

// Must be owned by a boost::shared_ptr; otherwise it throws boost::bad_weak_ptr.
class QEL_EXPORT _ConcurrencyPrimitive : public boost::enable_shared_from_this<_ConcurrencyPrimitive> {
public:
    virtual ~_ConcurrencyPrimitive();

    // Fires once the caller holds a token, with an any_value that holds a shared pointer to this primitive; the caller
    // gives the token back with release. Cancelling it before then gives up the place in the queue.
    virtual defer_ptr acquire() = 0;

    virtual void release() = 0;

    // Calls `f` once a token is held, as token::run does. If the returned deferred is cancelled while it waits for a
    // token, `f` is never called.
    defer_ptr run(const boost::function<result_ptr()>& f);
};

// Thread-safe. Waiters are served in order of arrival, on the thread that frees their token and outside the lock.
class QEL_EXPORT DeferredSemaphore final : public _ConcurrencyPrimitive {
public:
    explicit DeferredSemaphore(std::int32_t t);

    defer_ptr acquire() override;

    // One place in the queue from which a series of jobs takes a token each, in turn, so that the series keeps its
    // place however long it is. Whenever the place comes first and a token is free, `take` is handed that token,
    // outside the lock and perhaps on several threads at once. To use it, `take` moves it away; a token that `take`
    // leaves where it was goes on, and the place is given up. The returned deferred fires with an empty value when the
    // series gives its place up; cancelling it gives the place up before then. `take` must not throw.
    using take_func = boost::function<void(token& handed)>;
    defer_ptr acquire_series(const take_func& take);

    // If this thread is serving a waiter already, the next is served when that returns, so the call stack stays flat.
    void release() override;

private:
    using ticket = std::uint64_t;

    struct waiter {
        defer_ptr acquired; // Fires with the token; for a series, when the place is given up.
        take_func take;     // Empty but for a series.
    };

    void serve_waiters(std::unique_lock<std::mutex>& lock);

    // False if the waiter was cancelled after it had left the queue.
    bool hand_token(defer& waiter);

    // Hands the first waiter, a series, one token, and gives its place up unless it takes it. Returns with the lock
    // held.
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

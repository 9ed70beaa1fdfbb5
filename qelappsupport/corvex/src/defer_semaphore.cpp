/*
 * Limits how many jobs run at once by handing out counted tokens in order of arrival. A job waits
 * on the deferred from acquire, runs with a token and gives it back when its result is in; a
 * series keeps one place in the queue and is offered token after token. Queue, count and serving
 * threads share one mutex, which is let go around calls into callbacks and takers. A release made
 * by a thread that is already serving only raises the count, so the loop further up its stack
 * hands the token on without recursion.
 */
#include <qelappsupport/corvex/defer_semaphore.h>

#include <qelcore/debug/Assert.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <utility>

namespace corvex {

token::token(boost::shared_ptr<_ConcurrencyPrimitive> taken) noexcept : primitive(std::move(taken)) {}

token::token(token&& other) noexcept : primitive(std::move(other.primitive)) {}

token& token::operator=(token&& other) noexcept {
    if (this != &other) {
        release();
        primitive = std::move(other.primitive);
    }
    return *this;
}

token::~token() {
    release();
}

void token::release() {
    // The pointer is moved out first, so a second release, or the destructor, finds it null and
    // does nothing.
    if (const boost::shared_ptr<_ConcurrencyPrimitive> taken = std::move(primitive)) {
        taken->release();
    }
}

defer_ptr token::run(const boost::function<result_ptr()>& f) && {
    // The callback has to be copyable and a token is move-only, hence the shared holder. If the
    // pair is dropped without running, the holder's destructor gives the token back.
    const callback_func release_and_pass = [held = boost::make_shared<token>(std::move(*this))](const result_ptr& res) {
        held->release();
        return res;
    };
    return maybe_deferred(f)->addCallbacks("_ConcurrencyPrimitive2", release_and_pass, release_and_pass);
}

_ConcurrencyPrimitive::~_ConcurrencyPrimitive() = default;

defer_ptr _ConcurrencyPrimitive::run(const boost::function<result_ptr()>& f) {
    // Only a callback is attached, so a cancelled acquire skips f and takes no token.
    return acquire()->addCallbacks("_ConcurrencyPrimitive1",
                                   [f, self = shared_from_this()](const result_ptr&) { return token(self).run(f); });
}

DeferredSemaphore::DeferredSemaphore(std::int32_t t) : limit(t), tokens(t) {
    QEL_ASSERT(t > 0);
}

defer_ptr DeferredSemaphore::make_waiter(ticket place) {
    // Weak, because the queue holds the waiter and the waiter holds this canceller; a strong
    // pointer would keep the semaphore alive through its own queue.
    const boost::weak_ptr self = boost::static_pointer_cast<DeferredSemaphore>(shared_from_this());
    return boost::make_shared<defer>([self, place](const defer_ptr&) {
        if (const auto semaphore = self.lock()) {
            semaphore->cancel_acquire(place);
        }
    });
}

defer_ptr DeferredSemaphore::acquire() {
    std::unique_lock lock(mutex);
    const ticket place = next_ticket++;
    defer_ptr acquired = make_waiter(place);
    // Tokens lie free beside a queue only until a serving thread gets to them.
    const std::int32_t found = tokens;
    if (found == 0 || !waiting.empty()) {
        waiting.emplace(place, waiter{acquired, {}});
        return acquired;
    }
    --tokens;
    lock.unlock();

    QEL_ASSERT_AS(found >= 0, "tokens >= 0", "Internal inconsistency??  tokens should never be negative");
    hand_token(*acquired);
    return acquired;
}

defer_ptr DeferredSemaphore::acquire_series(const take_func& take) {
    std::unique_lock lock(mutex);
    const ticket place = next_ticket++;
    defer_ptr given_up = make_waiter(place);
    waiting.emplace(place, waiter{given_up, take});
    // A thread that serves already comes to it in turn.
    if (tokens > 0 && std::ranges::count(serving_threads, std::this_thread::get_id()) == 0) {
        serve_waiters(lock);
    }
    return given_up;
}

void DeferredSemaphore::release() {
    std::unique_lock lock(mutex);
    // Compares the count before the increment: with limit 2, a release at 2 gives false.
    const bool was_taken = tokens++ < limit;
    if (std::ranges::count(serving_threads, std::this_thread::get_id()) == 0) {
        serve_waiters(lock);
    }
    lock.unlock();
    QEL_ASSERT_AS(was_taken, "tokens < limit", "Someone released me too many times: too many tokens!");
}

// Expects the lock held and returns with it held, also when it throws.
void DeferredSemaphore::serve_waiters(std::unique_lock<std::mutex>& lock) {
    const std::thread::id thread = std::this_thread::get_id();
    serving_threads.push_back(thread);
    while (tokens > 0 && !waiting.empty()) {
        try {
            if (waiting.begin()->second.take) {
                serve_series(lock);
                continue;
            }
            defer_ptr acquired = std::move(waiting.extract(waiting.begin()).mapped().acquired);
            --tokens;
            lock.unlock();
            const bool handed = hand_token(*acquired);
            // Dropped before locking, since destroying the chain may run destructors that come
            // back to this mutex.
            acquired.reset();
            lock.lock();
            // A waiter that had fired already took nothing, so its token is counted again for the
            // next one.
            tokens += handed ? 0 : 1;
        } catch (...) {
            lock.lock();
            std::erase(serving_threads, thread);
            throw;
        }
    }
    std::erase(serving_threads, thread);
}

void DeferredSemaphore::serve_series(std::unique_lock<std::mutex>& lock) {
    const ticket place = waiting.begin()->first;
    const take_func take = waiting.begin()->second.take;
    --tokens;
    lock.unlock();
    // A token that goes back on this thread only counts, since this thread serves; the loop hands it on.
    token handed(shared_from_this());
    try {
        take(handed);
    } catch (...) {
        lock.lock();
        waiting.erase(place);
        // Unlocked before the rethrow: unwinding destroys handed, whose release locks the mutex,
        // and serve_waiters locks again in its handler.
        lock.unlock();
        throw;
    }
    // An empty token means that the series kept it or has already given it back. Either way it
    // stays first in the queue; only a token left in place ends the series.
    if (!handed) {
        lock.lock();
        return;
    }
    // Unless a cancel took it out meanwhile.
    lock.lock();
    auto entry = waiting.extract(place);
    lock.unlock();
    handed.release();
    if (entry) {
        try {
            entry.mapped().acquired->callback(make_any_value());
        } catch (const AlreadyCalledError&) {
        }
    }
    lock.lock();
}

bool DeferredSemaphore::hand_token(defer& waiter) {
    try {
        waiter.callback(make_any_value(shared_from_this()));
        return true;
    } catch (const AlreadyCalledError&) {
        return false;
    }
}

void DeferredSemaphore::cancel_acquire(ticket place) {
    const std::lock_guard lock(mutex);
    waiting.erase(place);
}

} // namespace corvex

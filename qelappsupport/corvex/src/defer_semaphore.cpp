#include <qelappsupport/corvex/defer_semaphore.h>

#include <qelcore/debug/Assert.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <utility>

namespace corvex {

_ConcurrencyPrimitive::~_ConcurrencyPrimitive() = default;

defer_ptr _ConcurrencyPrimitive::run(const boost::function<result_ptr()>& f) {
    const callback_func release_and_pass = [self = shared_from_this()](const result_ptr& res) {
        self->release();
        return res;
    };
    return acquire()->addCallbacks("_ConcurrencyPrimitive1", [f, release_and_pass](const result_ptr&) {
        return maybe_deferred(f)->addCallbacks("_ConcurrencyPrimitive2", release_and_pass, release_and_pass);
    });
}

DeferredSemaphore::DeferredSemaphore(std::int32_t t) : limit(t), tokens(t) {
    QEL_ASSERT(t > 0);
}

defer_ptr DeferredSemaphore::acquire() {
    const boost::weak_ptr self = boost::static_pointer_cast<DeferredSemaphore>(shared_from_this());
    std::unique_lock lock(mutex);
    const ticket place = next_ticket++;
    auto waiter = boost::make_shared<defer>([self, place](const defer_ptr&) {
        if (const auto semaphore = self.lock()) {
            semaphore->cancel_acquire(place);
        }
    });
    // Tokens lie free beside a queue only until a serving thread gets to them.
    const std::int32_t found = tokens;
    if (found == 0 || !waiting.empty()) {
        waiting.emplace(place, waiter);
        return waiter;
    }
    --tokens;
    lock.unlock();

    QEL_ASSERT_AS(found >= 0, "tokens >= 0", "Internal inconsistency??  tokens should never be negative");
    hand_token(*waiter);
    return waiter;
}

void DeferredSemaphore::release() {
    std::unique_lock lock(mutex);
    const bool was_taken = tokens++ < limit;
    if (std::ranges::count(serving_threads, std::this_thread::get_id()) == 0) {
        serve_waiters(lock);
    }
    lock.unlock();
    QEL_ASSERT_AS(was_taken, "tokens < limit", "Someone released me too many times: too many tokens!");
}

void DeferredSemaphore::serve_waiters(std::unique_lock<std::mutex>& lock) {
    const std::thread::id thread = std::this_thread::get_id();
    serving_threads.push_back(thread);
    while (tokens > 0 && !waiting.empty()) {
        defer_ptr waiter = std::move(waiting.extract(waiting.begin()).mapped());
        --tokens;
        lock.unlock();
        try {
            const bool handed = hand_token(*waiter);
            waiter.reset();
            lock.lock();
            tokens += handed ? 0 : 1;
        } catch (...) {
            lock.lock();
            std::erase(serving_threads, thread);
            throw;
        }
    }
    std::erase(serving_threads, thread);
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

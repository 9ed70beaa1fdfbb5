#include <qelappsupport/corvex/defer.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/threads/Gate.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace corvex {
namespace {

constexpr const char* kCancelled = "cancel";
constexpr const char* kMissingResult = "missing deferred result";
constexpr std::chrono::hours kLongestWaitForExecutor{24};

result_ptr pass_through(const result_ptr& res) {
    return res;
}

defer_ptr as_defer(const result_ptr& res) {
    return res && res->is_defer() ? boost::static_pointer_cast<defer>(res) : nullptr;
}

defer_ptr fail_with(const failure_ptr& f) {
    auto failed = boost::make_shared<defer>();
    failed->errback(f);
    return failed;
}

result_ptr call(const callback_func& function, const result_ptr& res) {
    try {
        return function(res);
    } catch (...) {
        return current_failure();
    }
}

// Null if the executor delivers nothing in time. The task shares its outcome's storage, so it may well come late.
result_ptr run_on_executor(executor& where, const callback_func& function, const result_ptr& res) {
    struct delivery {
        qelcore::threads::OpenOnceGate done;
        result_ptr outcome; // Written before the gate opens.
    };
    const auto shared = std::make_shared<delivery>();
    where.post([shared, function, res] {
        try {
            shared->outcome = call(function, res);
        } catch (...) {
            shared->done.Open();
            throw;
        }
        shared->done.Open();
    });
    return shared->done.PassThroughFor(kLongestWaitForExecutor) ? shared->outcome : nullptr;
}

result_ptr callbackWithExecutor(const both_callbacks& pair, const result_ptr& res) {
    QEL_ASSERT(res);
    const callback_func& function = res && res->is_failure() ? pair.errback : pair.callback;
    try {
        const bool here = !pair.executor || pair.executor->runs_on_current_thread();
        const result_ptr r = here ? function(res) : run_on_executor(*pair.executor, function, res);
        QEL_ASSERT(r);
        return r ? r : make_message_failure(kMissingResult);
    } catch (...) {
        return current_failure();
    }
}

} // namespace

// Runs a claimed chain, and the chains that were waiting for it, from a stack of its own: however deeply deferreds
// wait for one another, the call stack stays flat.
class defer::runner {
public:
    explicit runner(const defer_ptr& claimed) : origin(claimed), work{claimed} {}

    // Work is left only when an exception passes through.
    ~runner() {
        for (const defer_ptr& interrupted : work) {
            const std::lock_guard lock(interrupted->mutex);
            interrupted->status = state::at_rest;
        }
    }

    void run() {
        while (!work.empty()) {
            const defer_ptr current = work.back();
            std::optional<step> next = take_step(*current);
            if (!next) {
                work.pop_back();
            } else if (const defer_ptr& waiter = next->pair.resume_target) {
                set_result(*current, nullptr);
                set_result(*waiter, std::move(next->input));
                work.push_back(waiter);
            } else {
                run_pair(current, *next);
            }
        }
    }

private:
    struct step {
        both_callbacks pair;
        result_ptr input;
    };

    // Gives up the claim in the same breath as it finds the chain empty, so that no new pair is overlooked.
    static std::optional<step> take_step(defer& current) {
        const std::lock_guard lock(current.mutex);
        if (current.chain.empty()) {
            current.status = state::at_rest;
            return std::nullopt;
        }
        step next{std::move(current.chain.front()), current.current_result};
        current.chain.pop_front();
        return next;
    }

    static void set_result(defer& target, result_ptr res) {
        const std::lock_guard lock(target.mutex);
        target.current_result.swap(res);
    }

    // The result of a nested deferred that is done, which is left without one. Otherwise null, and the waiter's claim
    // has gone to the end of the nested chain.
    static result_ptr take_result_or_wait(defer& nested, const defer_ptr& waiter) {
        const std::lock_guard lock(nested.mutex);
        if (nested.status == state::at_rest && nested.current_result && !nested.current_result->is_defer()) {
            return std::exchange(nested.current_result, nullptr);
        }
        nested.chain.push_back({.resume_target = waiter});
        return nullptr;
    }

    void run_pair(const defer_ptr& current, const step& next) {
        const result_ptr outcome = callbackWithExecutor(next.pair, next.input);
        set_result(*current, outcome);
        record(trace_point(next.pair.name));

        if (const defer_ptr nested = as_defer(outcome)) {
            if (result_ptr ready = take_result_or_wait(*nested, current)) {
                set_result(*current, std::move(ready));
            } else {
                work.pop_back();
            }
        }
    }

    void record(trace_point point) {
        const std::lock_guard lock(origin->mutex);
        origin->trace.push_back(std::move(point));
    }

    const defer_ptr origin;
    std::vector<defer_ptr> work; // The chains whose claim this runner holds.
};

executor::~executor() = default;

defer::defer(const canceller_func& canceller) : canceller(canceller) {}

defer_ptr defer::addCallbacks(const char* name, const callback_func& c, const errback_func& e,
                              const executor_ptr& where) {
    QEL_ASSERT(c);
    defer_ptr self = shared_from_this();
    std::unique_lock lock(mutex);
    chain.push_back({name, c, e ? e : pass_through, where});
    if (status == state::at_rest) {
        status = state::claimed;
        lock.unlock();
        runner(self).run();
    }
    return self;
}

void defer::callback(const result_ptr& res) {
    QEL_ASSERT(res && !res->is_failure());
    start_chain(res);
}

void defer::errback(const failure_ptr& f) {
    QEL_ASSERT(f);
    start_chain(f);
}

void defer::cancel() {
    std::unique_lock lock(mutex);
    if (status != state::unfired || std::exchange(cancelling, true)) {
        return;
    }
    if (canceller) {
        lock.unlock();
        canceller(shared_from_this());
        lock.lock();
    } else {
        swallow_next_fire = true;
    }

    if (status == state::unfired) {
        fire(make_message_failure(kCancelled), lock);
    } else if (const defer_ptr nested = as_defer(current_result)) {
        lock.unlock();
        nested->cancel();
    }
}

std::vector<trace_point> defer::history() const {
    const std::lock_guard lock(mutex);
    return trace;
}

void defer::fire_if_unfired(const result_ptr& res) {
    std::unique_lock lock(mutex);
    if (status == state::unfired) {
        fire(res, lock);
    }
}

void defer::start_chain(const result_ptr& res) {
    std::unique_lock lock(mutex);
    if (status == state::unfired) {
        fire(res, lock);
    } else if (!std::exchange(swallow_next_fire, false)) {
        throw AlreadyCalledError();
    }
}

void defer::fire(const result_ptr& res, std::unique_lock<std::mutex>& lock) {
    const defer_ptr self = shared_from_this();
    status = state::claimed;
    current_result = res;
    lock.unlock();
    runner(self).run();
}

defer_ptr succeed(const value_ptr& v) {
    auto fired = boost::make_shared<defer>();
    fired->callback(v);
    return fired;
}

defer_ptr fail_with_code(int code) {
    return fail_with(make_errcode_failure(code));
}

defer_ptr fail_with_message(const char* text) {
    return fail_with(make_message_failure(text));
}

defer_ptr fail_with_http(const HTTPException& exception) {
    return fail_with(make_http_failure(exception));
}

defer_ptr maybe_deferred(const boost::function<result_ptr()>& f) {
    result_ptr res;
    try {
        res = f();
    } catch (...) {
        return fail_with(current_failure());
    }
    if (!res) {
        return fail_with_message(kMissingResult);
    }
    if (res->is_failure()) {
        return fail_with_code(0);
    }
    return res->is_defer() ? as_defer(res) : succeed(boost::static_pointer_cast<value>(res));
}

} // namespace corvex

// A future is the value, or the exception, that a background task will end with. Copies share the one outcome and may
// be read from any thread. Dropping every copy cancels a task that has not started.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/threads/Gate.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qelcore::async {

class QEL_EXPORT ExecutorIsTerminatedException : public std::runtime_error {
public:
    ExecutorIsTerminatedException() : std::runtime_error("Executor Is Terminated") {}
};

class QEL_EXPORT FutureIsCancelledException : public std::runtime_error {
public:
    FutureIsCancelledException() : std::runtime_error("Future Is Cancelled") {}
};

namespace detail {

// The value or the error is written once, before the gate opens.
template <typename T>
struct Outcome {
    std::optional<T> mValue;
    std::exception_ptr mError;
    const std::shared_ptr<threads::OpenOnceGate> mReady = std::make_shared<threads::OpenOnceGate>();
};

// The task's end of a future. If the executor discards the task, the future fails and leaves nobody waiting.
template <typename T>
class Producer {
public:
    explicit Producer(std::weak_ptr<Outcome<T>> inOutcome) : mOutcome(std::move(inOutcome)) {}
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    ~Producer() {
        Produce([]() -> T { throw ExecutorIsTerminatedException(); });
    }

    template <typename Function>
    void Produce(Function&& inFunction) {
        if (auto outcome = std::exchange(mOutcome, {}).lock()) {
            try {
                outcome->mValue.emplace(inFunction());
            } catch (...) {
                outcome->mError = std::current_exception();
            }
            // Lets go first, so that the outcome ends with its last reader and not at some later time on this thread.
            const auto ready = outcome->mReady;
            outcome.reset();
            ready->Open();
        }
    }

private:
    std::weak_ptr<Outcome<T>> mOutcome;
};

} // namespace detail

template <typename T>
class Future {
public:
    // A future without a task: it is ready, and Get throws FutureIsCancelledException.
    Future() = default;
    explicit Future(std::shared_ptr<const detail::Outcome<T>> inOutcome) : mOutcome(std::move(inOutcome)) {}

    // Waits for the task; returns its value or rethrows its exception.
    T Get() const {
        if (!mOutcome) {
            throw FutureIsCancelledException();
        }
        mOutcome->mReady->PassThrough();
        if (mOutcome->mError) {
            std::rethrow_exception(mOutcome->mError);
        }
        return *mOutcome->mValue;
    }

private:
    template <typename U>
    friend bool WaitForUntypedUntil(const Future<U>&, threads::TimePoint);

    std::shared_ptr<const detail::Outcome<T>> mOutcome;
};

// True once the future is ready; false if the deadline, in the time of threads::Now(), passes first.
template <typename T>
bool WaitForUntypedUntil(const Future<T>& inFuture, threads::TimePoint inDeadline) {
    return !inFuture.mOutcome || inFuture.mOutcome->mReady->PassThroughUntil(inDeadline);
}

// Runs inFunction, which returns a value, on inExecutor. If that is terminated, the future fails at once with
// ExecutorIsTerminatedException.
template <typename Function, typename T = std::invoke_result_t<Function&>>
[[nodiscard]] Future<T> AsyncWithExecutor(const threads::AsyncExecutorPtr& inExecutor, Function inFunction) {
    const auto outcome = std::make_shared<detail::Outcome<T>>();
    inExecutor->Post([producer = std::make_shared<detail::Producer<T>>(outcome),
                      function = std::move(inFunction)]() mutable { producer->Produce(function); });
    return Future<T>(outcome);
}

} // namespace qelcore::async

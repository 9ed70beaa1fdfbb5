// A function that the host may set or replace on one thread while others are calling it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace qelcore::threads {

// Thread-safe. None of the host's code runs under the lock, not even the copying or the destruction of what the
// function holds. A call under way keeps a replaced function alive until it returns.
template <typename Function>
class ReplaceableFunction {
public:
    // An empty function removes the one that is set. Returns whether there was one.
    bool Set(Function inFunction) {
        auto function = inFunction ? std::make_shared<const Function>(std::move(inFunction)) : nullptr;
        const std::lock_guard lock(mMutex);
        mFunction.swap(function);
        return function != nullptr;
    }

    bool IsSet() const { return Share() != nullptr; }

    // Empty if none is set.
    Function Copy() const {
        const auto function = Share();
        return function ? *function : Function();
    }

    // The function's result, or inFallback if none is set.
    template <typename Result>
    Result CallOr(Result inFallback, const auto&... inArguments) const {
        const auto function = Share();
        return function ? (*function)(inArguments...) : inFallback;
    }

private:
    std::shared_ptr<const Function> Share() const {
        const std::lock_guard lock(mMutex);
        return mFunction;
    }

    mutable std::mutex mMutex; // Guards mFunction.
    std::shared_ptr<const Function> mFunction;
};

} // namespace qelcore::threads

// A function together with the CallbackGuard through which it is called.
#pragma once

#include <qelcore/threads/CallbackGuard.h>

#include <functional>
#include <utility>

namespace qelcore::threads {

// Thread-safe. A caller keeps it alive for the length of its call, usually through a std::shared_ptr.
template <typename... Args>
class GuardedFunction {
public:
    explicit GuardedFunction(std::function<void(Args...)> inFunction) : mFunction(std::move(inFunction)) {}

    // Does nothing once revoked. An exception reaches the caller.
    void Call(Args... inArgs) {
        mGuard.Run([&] { mFunction(inArgs...); });
    }

    // See CallbackGuard::Revoke.
    void Revoke() { mGuard.Revoke(); }

private:
    const std::function<void(Args...)> mFunction;
    CallbackGuard mGuard;
};

} // namespace qelcore::threads

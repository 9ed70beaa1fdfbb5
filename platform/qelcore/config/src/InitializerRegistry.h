// The initializers of the process and how far each has got. `Application` drives it, from one thread at a time; the
// public functions of Initializer.h reach it from any.
#pragma once

#include <qelcore/config/Initializer.h>

#include <deque>
#include <map>
#include <mutex>

namespace qelcore::config {

class InitializerRegistry {
public:
    struct Waiter {
        std::function<void()> mWork;
        std::function<void(const std::exception_ptr&)> mOnError;

        void Notify(const std::exception_ptr& inError) const;
    };

    static InitializerRegistry& Instance();

    // From any thread.
    void Add(Initializer inInitializer);
    void AddWaiter(std::string_view inName, Waiter inWaiter);
    void AddStatusObserver(InitializerStatusFunction inObserver);
    std::vector<std::string> GetFailed() const;

    // The steps of a run, in this order. Only `Plan` throws.
    void Plan();
    void InitializeBeforeEventLoop();
    void InitializeRemaining();
    void Terminate();

private:
    void InitializeNext();
    void CallInit(const Initializer& inInitializer) const; // throws the cause of a failure
    void Finish(std::string_view inName, const std::exception_ptr& inError);
    bool HasFailed(std::string_view inName) const;
    void Announce(std::string_view inName, EInitializerStatusFlags inStatus) const;

    mutable std::mutex mMutex; // Guards the four members below; never held while anybody is called.
    std::vector<Initializer> mRegistered;
    std::map<std::string_view, std::exception_ptr> mOutcomes; // null for an initializer that completed
    std::map<std::string, std::vector<Waiter>, std::less<>> mWaiters;
    std::vector<InitializerStatusFunction> mStatusObservers;

    // These belong to the driving thread.
    std::deque<Initializer> mPending;    // in running order
    std::vector<Initializer> mCompleted; // likewise
};

} // namespace qelcore::config

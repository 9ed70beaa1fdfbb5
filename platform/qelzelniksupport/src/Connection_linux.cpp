// One thread makes every call to the session bus. Such calls cannot be interrupted, so this is what lets the host's
// threads give up on a bus that does not respond.

#include <qelzelniksupport/src/Connection.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Clock.h>
#include <qelcore/threads/NamedThread.h>

#include <fmt/core.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace qelzelniksupport {
namespace {

constexpr char kObjectPath[] = "/qelzelniksupport/Peer";
constexpr char kInterface[] = "qelzelniksupport.Peer1";
constexpr char kMethod[] = "Request";
constexpr std::uint64_t kNoTimeout = std::numeric_limits<std::uint64_t>::max();

constexpr std::chrono::seconds kLongestWaitForBus{5};
constexpr std::chrono::milliseconds kLongestWaitForThread{500};

void TraceFailure(const sdbus::Error& inError) {
    QEL_TRACE(3, kTraceCategory, fmt::format("{}\n", inError.what()));
}

Answer ReadAnswer(sdbus::MethodReply& ioReply, const sdbus::Error* inError) {
    if (inError) {
        return {.mError = inError->what()};
    }
    try {
        if (Answer answer; ioReply >> answer.mMessageType >> answer.mJSON) {
            return answer;
        }
        return {.mError = "The answer is incomplete."};
    } catch (const sdbus::Error& error) {
        return {.mError = error.what()};
    }
}

} // namespace

class Connection::Loop {
public:
    void Run() {
        std::unique_lock lock(mMutex);
        while (!mIsStopped) {
            if (!mCalls.empty()) {
                const std::shared_ptr<Call> call = std::move(mCalls.front());
                mCalls.pop_front();
                lock.unlock();
                Place(*call);
                lock.lock();
            } else if (mBus) {
                lock.unlock();
                ReceiveUntilWoken();
                lock.lock();
            } else {
                mChanged.wait(lock);
            }
        }
        Disconnect();
        mHasEnded = true;
        mChanged.notify_all();
    }

    bool Send(Request inRequest, AnswerHandler inHandler) {
        const auto call = std::make_shared<Call>(Call{std::move(inRequest), std::move(inHandler)});
        const auto clock = qelcore::threads::GetClock();
        std::unique_lock lock(mMutex);
        mCalls.push_back(call);
        Wake();
        if (!clock->WaitUntil(mChanged, lock, clock->Now() + kLongestWaitForBus,
                              [&] { return call->mWasSent.has_value(); })) {
            call->mWasSent = false;
            std::erase(mCalls, call);
        }
        return *call->mWasSent;
    }

    // Returns whether the loop has ended.
    bool Stop() {
        std::unique_lock lock(mMutex);
        mIsStopped = true;
        Wake();
        return mChanged.wait_for(lock, kLongestWaitForThread, [this] { return mHasEnded; });
    }

private:
    struct Call {
        Request mRequest;
        AnswerHandler mHandler;
        std::optional<bool> mWasSent; // settled once: by the loop, or by a sender that gives up
    };

    void Place(Call& ioCall) {
        try {
            Connect();
            RequireOwner(ioCall.mRequest.mDestination);
            const std::lock_guard lock(mMutex); // so that a request whose sender was told false is never sent
            if (!ioCall.mWasSent.has_value()) {
                Transmit(ioCall.mRequest, std::move(ioCall.mHandler));
                ioCall.mWasSent = true;
            }
        } catch (const sdbus::Error& error) {
            TraceFailure(error);
            const std::lock_guard lock(mMutex);
            ioCall.mWasSent = false;
        }
        mChanged.notify_all();
    }

    void Connect() {
        if (!mBus) {
            auto bus = sdbus::createSessionBusConnection();
            const std::lock_guard lock(mMutex);
            mBus = std::move(bus);
        }
    }

    // Throws if nobody has the name. The request itself would say so only in its answer.
    void RequireOwner(const std::string& inName) {
        std::string owner;
        sdbus::createProxy(*mBus, "org.freedesktop.DBus", "/org/freedesktop/DBus")
            ->callMethod("GetNameOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(inName)
            .storeResultsTo(owner);
    }

    // Does not block.
    void Transmit(const Request& inRequest, AnswerHandler inHandler) {
        std::unique_ptr<sdbus::IProxy>& peer = mPeers[inRequest.mDestination];
        if (!peer) {
            peer = sdbus::createProxy(*mBus, inRequest.mDestination, kObjectPath);
        }
        sdbus::MethodCall message = peer->createMethodCall(kInterface, kMethod);
        message << inRequest.mMessageType << inRequest.mRequestID << inRequest.mJSON;
        const auto receive = [handler = std::move(inHandler)](sdbus::MethodReply& ioReply,
                                                              const sdbus::Error* inError) {
            handler(ReadAnswer(ioReply, inError));
        };
        peer->callMethod(message, receive, kNoTimeout);
    }

    void ReceiveUntilWoken() {
        try {
            mBus->enterEventLoop();
        } catch (const sdbus::Error& error) {
            TraceFailure(error);
            const std::lock_guard lock(mMutex);
            Disconnect();
        }
    }

    // These two need the lock.
    void Disconnect() {
        mPeers.clear();
        mBus.reset();
    }

    void Wake() {
        mChanged.notify_all();
        if (mBus) {
            mBus->leaveEventLoop(); // also ends a loop that is yet to be entered
        }
    }

    std::mutex mMutex; // Guards what follows, and each call's mWasSent. Only the loop writes mBus, so it reads without.
    std::condition_variable mChanged;
    std::deque<std::shared_ptr<Call>> mCalls;
    std::unique_ptr<sdbus::IConnection> mBus;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> mPeers; // each owns the handlers of its unanswered requests
    bool mIsStopped = false;
    bool mHasEnded = false;
};

Connection::Connection()
    : mLoop(std::make_shared<Loop>()),
      mThread(qelcore::threads::CreateNamedThread("Zelnik", std::bind_front(&Loop::Run, mLoop))) {}

Connection::~Connection() {
    if (mLoop->Stop()) {
        mThread.join();
    } else {
        mThread.detach();
    }
}

bool Connection::Send(Request inRequest, AnswerHandler inHandler) {
    return mLoop->Send(std::move(inRequest), std::move(inHandler));
}

} // namespace qelzelniksupport

// The login manager announces power events on the system bus.

#include <qelappsupport/analytics/src/instrumentation/PowerEvents.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/threads/CallbackGuard.h>
#include <qelcore/threads/NamedThread.h>

#include <fmt/core.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace qelappsupport::analytics {
namespace {

constexpr char kLoginManager[] = "org.freedesktop.login1";
constexpr char kBus[] = "org.freedesktop.DBus";

// A call to the bus cannot be interrupted, and one that the bus does not answer must not hold up the exit.
constexpr std::chrono::milliseconds kLongestWaitForThread{500};

void TraceFailure(const std::exception& inError) {
    QEL_TRACE(3, "DevicePowerManagement", fmt::format("{}\n", inError.what()));
}

// Both signals carry true before the event, and false after it or when it was called off.
std::optional<PowerEvent> ReadEvent(sdbus::Message& ioSignal) {
    const std::string name = ioSignal.getMemberName();
    if (name != "PrepareForSleep" && name != "PrepareForShutdown") {
        return std::nullopt;
    }
    bool isAhead = false;
    if (!(ioSignal >> isAhead)) {
        return std::nullopt;
    }
    if (name == "PrepareForSleep") {
        return isAhead ? PowerEvent::kWillSleep : PowerEvent::kDidWake;
    }
    return isAhead ? std::optional(PowerEvent::kWillPowerOff) : std::nullopt;
}

// The sender in a match rule filters only broadcasts: anybody can address a signal to this connection.
bool IsFromLoginManager(const sdbus::Message& inSignal, sdbus::IConnection& ioConnection) {
    std::string owner;
    sdbus::createProxy(ioConnection, kBus, "/org/freedesktop/DBus")
        ->callMethod("GetNameOwner")
        .onInterface(kBus)
        .withArguments(kLoginManager)
        .storeResultsTo(owner);
    return inSignal.getSender() == owner;
}

} // namespace

// Shared with the thread, which may outlive the listener.
class PowerEventListener::Subscription {
public:
    explicit Subscription(void (*inFunction)(PowerEvent)) : mFunction(inFunction) {}

    void Run() {
        try {
            Listen();
        } catch (const sdbus::Error& error) {
            TraceFailure(error);
        }
        const std::lock_guard lock(mMutex);
        mConnection.reset();
        mHasEnded = true;
        mEnded.notify_all();
    }

    void Cancel() {
        mGuard.Revoke();
        const std::lock_guard lock(mMutex);
        mIsCancelled = true;
        if (mConnection) {
            mConnection->leaveEventLoop(); // also ends a loop that is yet to be entered
        }
    }

    bool WaitForEnd() {
        std::unique_lock lock(mMutex);
        return mEnded.wait_for(lock, kLongestWaitForThread, [this] { return mHasEnded; });
    }

private:
    void Listen() {
        if (!Adopt(sdbus::createSystemBusConnection())) {
            return;
        }
        const std::string rule = fmt::format("type='signal',sender='{0}',path='/org/freedesktop/login1',"
                                             "interface='{0}.Manager'",
                                             kLoginManager);
        const sdbus::Slot match = mConnection->addMatch(rule, [this](sdbus::Message& ioSignal) { Handle(ioSignal); });
        mConnection->enterEventLoop();
    }

    // False if it is too late to listen.
    bool Adopt(std::unique_ptr<sdbus::IConnection> inConnection) {
        const std::lock_guard lock(mMutex);
        mConnection = std::move(inConnection);
        return !mIsCancelled;
    }

    // Called from C code, which no exception may cross.
    void Handle(sdbus::Message& ioSignal) noexcept {
        try {
            if (const auto event = ReadEvent(ioSignal); event && IsFromLoginManager(ioSignal, *mConnection)) {
                mGuard.Run([&] { mFunction(*event); });
            }
        } catch (const std::exception& error) {
            TraceFailure(error);
        }
    }

    void (*const mFunction)(PowerEvent);
    qelcore::threads::CallbackGuard mGuard;

    std::mutex mMutex; // Guards what follows. Only the thread writes mConnection, so it reads that without.
    std::condition_variable mEnded;
    std::unique_ptr<sdbus::IConnection> mConnection;
    bool mIsCancelled = false;
    bool mHasEnded = false;
};

PowerEventListener::PowerEventListener(void (*inFunction)(PowerEvent))
    : mSubscription(std::make_shared<Subscription>(inFunction)),
      mThread(qelcore::threads::CreateNamedThread("PowerEvents", std::bind_front(&Subscription::Run, mSubscription))) {}

PowerEventListener::~PowerEventListener() {
    mSubscription->Cancel();
    if (mThread.get_id() != std::this_thread::get_id() && mSubscription->WaitForEnd()) {
        mThread.join();
    } else {
        mThread.detach();
    }
}

} // namespace qelappsupport::analytics

#include <qelnet/ConnectionMonitor.h>

#include <qelcore/threads/Clock.h>
#include <qelcore/utility/Immortal.h>
#include <qelnet/src/NetworkInterfaces.h>

#include <algorithm>
#include <mutex>

namespace qelnet {
namespace {

constexpr std::chrono::seconds kFreshness{1};

struct Monitor {
    std::mutex mMutex; // Guards the members below.
    int mUsers = 0;
    NetworkState mState = NetworkState::kOffline;
    qelcore::threads::TimePoint mFreshUntil = qelcore::threads::TimePoint::min();
};

Monitor& GetMonitor() {
    static qelcore::utility::Immortal<Monitor> sMonitor;
    return *sMonitor;
}

void AddUsers(int inCount) {
    Monitor& monitor = GetMonitor();
    const std::lock_guard lock(monitor.mMutex);
    monitor.mUsers = std::max(0, monitor.mUsers + inCount);
}

} // namespace

void ConnectionMonitor::Start() {
    AddUsers(1);
}

void ConnectionMonitor::Stop() {
    AddUsers(-1);
}

NetworkState ConnectionMonitor::GetNetworkState() {
    const auto now = qelcore::threads::Now();
    Monitor& monitor = GetMonitor();
    const std::lock_guard lock(monitor.mMutex);
    if (monitor.mUsers == 0 || now >= monitor.mFreshUntil) {
        monitor.mState = HasActiveInterface() ? NetworkState::kOnline : NetworkState::kOffline;
        monitor.mFreshUntil = now + kFreshness;
    }
    return monitor.mState;
}

} // namespace qelnet

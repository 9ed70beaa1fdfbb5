#include <tests/support/Wait.h>

#include <qelcore/threads/MainThread.h>

#include <thread>

namespace qeltest {
namespace {

constexpr std::chrono::milliseconds kPollInterval{1};

bool Poll(const std::function<bool()>& inCondition, void (*inPause)()) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!inCondition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        inPause();
    }
    return true;
}

} // namespace

bool WaitUntil(const std::function<bool()>& inCondition) {
    return Poll(inCondition, [] { std::this_thread::sleep_for(kPollInterval); });
}

bool PumpUntil(const std::function<bool()>& inCondition) {
    return Poll(inCondition, [] { qelcore::threads::DrainMainThreadQueue(kPollInterval); });
}

void PumpMainThread() {
    while (qelcore::threads::DrainMainThreadQueue() != 0) {
    }
}

} // namespace qeltest

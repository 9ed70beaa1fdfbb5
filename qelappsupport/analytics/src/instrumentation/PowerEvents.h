// Hears from the operating system that the machine is about to sleep, has woken, or is about to be switched off.
#pragma once

#include <memory>
#include <thread>

namespace qelappsupport::analytics {

enum class PowerEvent { kWillSleep, kDidWake, kWillPowerOff };

// Listening begins in the background, so a system that is slow to answer delays nobody. One that does not tell is no
// failure: no event ever comes.
class PowerEventListener {
public:
    // The function is called on a thread of the listener's own, one event at a time.
    explicit PowerEventListener(void (*inFunction)(PowerEvent));

    // No call starts after this. Any thread, the listener's own included.
    ~PowerEventListener();

private:
    class Subscription;

    const std::shared_ptr<Subscription> mSubscription;
    std::thread mThread;
};

} // namespace qelappsupport::analytics

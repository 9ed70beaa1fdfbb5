// Gates: threads wait at a closed gate and pass an open one. Thread-safe. A waiter may destroy the gate as soon as it
// has passed. Deadlines are in the time of the process's clock, threads::Now().
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Clock.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qelcore::threads {

class QEL_EXPORT Gate {
public:
    explicit Gate(bool inOpen = false) : mOpen(inOpen) {}

    // Lets every present waiter pass, even if the gate closes again before it has woken.
    void Open();
    void Close();
    bool IsOpen() const;

    void PassThrough() const;

    // True as soon as the gate is open; false if the time runs out while it stays closed.
    bool PassThroughUntil(TimePoint inDeadline) const;
    bool PassThroughFor(Duration inTimeout) const { return PassThroughUntil(Now() + inTimeout); }

private:
    mutable std::mutex mMutex; // Guards mOpen and mTimesOpened.
    mutable std::condition_variable mOpened;
    bool mOpen;
    std::uint64_t mTimesOpened = 0;
};

// A gate that starts closed and, once opened, stays open.
class OpenOnceGate : private Gate {
public:
    using Gate::IsOpen;
    using Gate::Open;
    using Gate::PassThrough;
    using Gate::PassThroughFor;
    using Gate::PassThroughUntil;
};

} // namespace qelcore::threads

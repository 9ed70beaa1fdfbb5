// How a test waits for something that happens on another thread. These waits are in real time, whatever clock is
// installed, and give up only after a time that no loaded machine needs.
#pragma once

#include <qelcore/threads/Gate.h>
#include <tests/support/Patience.h>

#include <chrono>
#include <functional>

namespace qeltest {

// Returns true as soon as inCondition does; false if patience runs out.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& inCondition);

// The same, running the main thread's queue meanwhile. Main thread only.
[[nodiscard]] bool PumpUntil(const std::function<bool()>& inCondition);

// Runs the main thread's queue until it is empty, calls posted meanwhile included. Main thread only.
void PumpMainThread();

// Runs inBody on a thread of its own and gives it inLimit to return, for a case whose fault would be a hang on the
// case's own thread. A body that has not returned by then has hung, and its thread still holds what the case owns:
// the case fails there, with a line that says so, and its process ends at once.
void RunWithin(std::chrono::seconds inLimit, std::function<void()> inBody);

[[nodiscard]] inline bool WaitUntilOpen(const qelcore::threads::OpenOnceGate& inGate) {
    return WaitUntil([&] { return inGate.IsOpen(); });
}

} // namespace qeltest

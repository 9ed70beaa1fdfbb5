/*
 * Derives both times of a line from an origin and the time of the line before, then hands the
 * finished text on to be written later.
 */
#include <qelappsupport/analytics/src/instrumentation/LifetimeTrace.h>

#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Trace.h>

#include <fmt/core.h>

#include <chrono>
#include <string>
#include <utility>

namespace qelappsupport::analytics {

void LifetimeTrace::Restart(qelcore::threads::Duration inElapsed) {
    const std::lock_guard lock(mMutex);
    mLastLine = qelcore::threads::Now();
    mOrigin = mLastLine - inElapsed;
}

void LifetimeTrace::TraceTime(std::string_view inName, std::string_view inWhat) {
    using Milliseconds = std::chrono::duration<double, std::milli>;

    // The clock is read under the lock, so concurrent calls take their times one after another.
    std::unique_lock lock(mMutex);
    const auto now = qelcore::threads::Now();
    const Milliseconds total = now - mOrigin;
    const Milliseconds delta = now - std::exchange(mLastLine, now);
    lock.unlock();

    std::string line = fmt::format("{:.6f} ({:.6f}) {} - {}\n", total.count(), delta.count(), inName, inWhat);
    // The text is complete by now and owned by the callback, because the views passed in may no
    // longer be valid when it runs.
    qelcore::config::ExecuteOnInitializationCompleted("qelcore::console",
                                                      [line = std::move(line)] { QEL_TRACE(6, "Lifetime", line); });
}

} // namespace qelappsupport::analytics

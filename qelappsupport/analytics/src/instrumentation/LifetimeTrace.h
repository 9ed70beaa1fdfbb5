// The time line of start-up and shutdown, in the trace category "Lifetime" at level 6. A line gives the milliseconds so
// far and, in parentheses, those since the line before: "1520.250000 (0.000000) main - begin". Thread-safe.
#pragma once

#include <qelcore/threads/Clock.h>

#include <mutex>
#include <string_view>

namespace qelappsupport::analytics {

class LifetimeTrace {
public:
    // Counts on from inElapsed.
    void Restart(qelcore::threads::Duration inElapsed);

    // The line has the time of this call, but is written only once the console is up.
    void TraceTime(std::string_view inName, std::string_view inWhat);

private:
    std::mutex mMutex; // Guards both times.
    qelcore::threads::TimePoint mOrigin;
    qelcore::threads::TimePoint mLastLine;
};

} // namespace qelappsupport::analytics

// Notices when the main thread stops draining its queue, and leaves one checkpoint of `kHangThreadCategory` on the
// trail for each such hang, however long it lasts. A host that wants this keeps a watchdog for as long as its loop
// runs.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Clock.h>

#include <memory>

namespace qelcore::debug {

// May be made and destroyed on any thread. It has no thread of its own, and wakes the main thread once per threshold.
class QEL_EXPORT MainThreadWatchdog {
public:
    // A hang is never reported before it has lasted the threshold, which must be positive, and at the latest at twice
    // that.
    explicit MainThreadWatchdog(threads::Duration inThreshold);
    ~MainThreadWatchdog();

    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

private:
    class Watch;
    const std::shared_ptr<Watch> mWatch;
};

} // namespace qelcore::debug

// How the host reports how long its launch took and what it cost, and how far its life has got. Any thread.
#pragma once

#include <qelcore/Export.h>

#include <boost/optional/optional.hpp>

#include <cstdint>

namespace qelappsupport::analytics {

enum class AppLifeCycleState : std::int32_t {
    kInitializationComplete = 0,
    kShutdownStart = 1,
};

// Call when the launch is complete, with no flag if it is not known whether this is the first. Returns the up-time.
//
// The up-time, the memory in use and the numbers of loaded images and of threads go to the platform's usage logger and
// into one PERFORMANCE / Lifecycle / complete / init event, which is completed and logged in the background. Without a
// usage logger nothing is reported.
QEL_EXPORT std::uint64_t LogAppLaunchMetrics(const boost::optional<bool>& inIsFirstLaunch);

// Tells the platform's usage logger; sends no event.
QEL_EXPORT void LogAppLifeCycle(AppLifeCycleState inState);

// Milliseconds since the system started the process; 0 if it does not tell.
QEL_EXPORT_PRIVATE std::uint64_t GetProcessUpTimeMS();

} // namespace qelappsupport::analytics

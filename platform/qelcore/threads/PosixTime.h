// The clock's time of day as a Boost time, for the interfaces that take one.
#pragma once

#include <qelcore/threads/Clock.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>

namespace qelcore::threads {

// UTC, rounded down to a whole Precision.
template <typename Precision = std::chrono::microseconds>
boost::posix_time::ptime ToPosixTime(WallTime inTime) {
    const std::chrono::microseconds sinceEpoch = std::chrono::floor<Precision>(inTime.time_since_epoch());
    return {boost::gregorian::date(1970, 1, 1), boost::posix_time::microseconds(sinceEpoch.count())};
}

} // namespace qelcore::threads

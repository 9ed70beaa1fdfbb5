/*
 * Traces a measurement at level 5, with the measurement's name as category and the process's
 * uptime in milliseconds before the text.
 */
#include <qelcore/debug/GlobalTimeMeasurement.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/utility/ProcessInfo.h>

#include <fmt/core.h>

namespace qelcore::debug::GlobalTimeMeasurement {

void IntermediateMeasurementWithLogging(const char* inMeasurement, const char* inText) {
    QEL_TRACE(5, inMeasurement, fmt::format("{} ms: {}\n", utility::GetCurrentProcessUpTime().count(), inText));
}

} // namespace qelcore::debug::GlobalTimeMeasurement

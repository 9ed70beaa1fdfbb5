// Marks how far into the life of the process something happened. Any thread.
#pragma once

#include <qelcore/Export.h>

namespace qelcore::debug::GlobalTimeMeasurement {

// Traces the text with the process's up-time, at level 5 of the category that has the measurement's name.
QEL_EXPORT void IntermediateMeasurementWithLogging(const char* inMeasurement, const char* inText);

} // namespace qelcore::debug::GlobalTimeMeasurement

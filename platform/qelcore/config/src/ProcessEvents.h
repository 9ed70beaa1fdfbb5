// Calls the functions that were given to `ProcessBeginEndNotificationRegistrar`.
#pragma once

#include <qelcore/config/Parameters.h>

namespace qelcore::config {

void ReportProcessBegin(const Parameters& inParameters);
void ReportProcessEnd(const Parameters& inParameters);

} // namespace qelcore::config

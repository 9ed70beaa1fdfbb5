// The event by which the transport reports that another one broke the data dictionaries.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/ZRMEventStatus.h>

#include <string_view>

namespace qelappsupport::analytics {

ZRMEvent BuildValidationErrorEvent(const ValidationResults& inResults);

// Whether this is the path of such a report, which needs no rule.
bool IsValidationErrorPath(std::string_view inPath);

} // namespace qelappsupport::analytics

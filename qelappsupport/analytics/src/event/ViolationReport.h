// The description of a dictionary violation in the form that may leave the machine.
#pragma once

#include <qelappsupport/analytics/ZRMEventStatus.h>

namespace qelappsupport::analytics {

// GetDictionaryViolationDescription with the keys of the event's own fields but not their values. An assertion's
// message is reported as an event and shipped with the diagnostic trail, so this is what the assertion shows.
qelcore::UTF8String GetDictionaryViolationReport(const ZRMEvent& inEvent, const ValidationResults& inResults);

} // namespace qelappsupport::analytics

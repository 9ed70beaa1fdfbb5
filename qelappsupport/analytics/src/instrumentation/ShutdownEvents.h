// Reports the end of the previous run to analytics.
#pragma once

#include <qelappsupport/analytics/src/instrumentation/ShutdownRecord.h>

namespace qelappsupport::analytics {

// Logs "shutdown-gui", for the time until the event loop ended, then "shutdown"; nothing if there was no such run.
void EmitDiagnostics(const record::ShutdownDiagnostics& inPrevious);

} // namespace qelappsupport::analytics

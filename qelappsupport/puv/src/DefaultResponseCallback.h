// What becomes of an answer for which the host gave no completion.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/Request.h>

namespace qelappsupport::puv {

// Logs and traces the answer to a notification request, whatever it is. Does nothing without a response.
QEL_EXPORT_PRIVATE void DefaultPUVResponseCallback(const qelnet::RequestID& inID,
                                                   const qelnet::ResponsePtr& inResponse);

} // namespace qelappsupport::puv

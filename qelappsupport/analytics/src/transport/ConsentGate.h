// The last link before the network for whatever needs the user's consent: single events and batches. A request can wait
// for minutes behind a stalled one, so the consent that let it be made is not enough. Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/http/RequestProcessor.h>

namespace qelappsupport::analytics {

// Forwards to the global processor while the gate is open, as it is at first. Let requests wait above it.
qelnet::http::RequestProcessorPtr GetConsentGate();

// Refuses requests from now on, and cancels those that have passed and not yet completed. Does not wait for them.
void CloseConsentGate();

QEL_EXPORT_PRIVATE void OpenConsentGate();

} // namespace qelappsupport::analytics

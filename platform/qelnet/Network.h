// Requests that need no chain of processors.
//
// The initializer "qelnet" stands for this layer. Its terminate function shuts the global request processor down.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/Request.h>

namespace qelnet {

// RequestProcessor::GET of the global request processor.
QEL_EXPORT bool GET(const RequestID& inID, const CompletionFunction& inCompletion, const URL& inURL,
                    const Headers& inHeaders = {}, const Configuration& inConfiguration = {});

// RequestProcessor::TryToCancelRequest of the global request processor.
QEL_EXPORT void TryToCancelRequest(const RequestID& inID);

} // namespace qelnet

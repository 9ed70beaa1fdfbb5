// What the ingestion service's batch endpoint is sent.
#pragma once

#include <qelappsupport/analytics/src/shipping/SplunkLoggerSettings.h>
#include <qelcore/serialization/JSON.h>
#include <qelnet/Request.h>

#include <boost/date_time/posix_time/ptime.hpp>

#include <deque>
#include <optional>

namespace qelappsupport::analytics {

struct QueuedMessage {
    qelcore::serialization::grammar::object mData;
    boost::posix_time::ptime mTime; // UTC
};

// Oldest first.
using EventBatch = std::deque<QueuedMessage>;

// The POST that carries the batch, for settings that allow sending. Nothing, and a trace, if its host is unset.
std::optional<qelnet::Request> BuildBatchRequest(EventBatch inBatch, const SplunkLoggerSettings& inSettings);

} // namespace qelappsupport::analytics

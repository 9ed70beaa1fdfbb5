// The data of the events that stand for structured log records and diagnostic trails. Sensitive values are redacted in
// the event; the record or trail, which others read too, is left as it is. Any thread.
#pragma once

#include <qelcore/debug/Trail.h>
#include <qelcore/logging/Log.h>
#include <qelcore/serialization/JSON.h>

#include <cstdint>

namespace qelappsupport::analytics {

// inCount says how many records have come from the same place in the source, this one included.
qelcore::serialization::grammar::object DescribeRecord(const qelcore::logging::LogMessage& inRecord,
                                                       std::uint64_t inCount);

qelcore::serialization::grammar::object DescribeTrail(const qelcore::debug::mirel::Trail& inTrail);

} // namespace qelappsupport::analytics

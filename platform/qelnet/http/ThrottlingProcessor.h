// Processors that limit how many requests are in flight below them.
//
// A request over the limit is accepted and waits its turn, in order of arrival. It can be cancelled while it waits,
// and ends with kStatusCancelled too if the next processor then refuses it. A place is free again before the
// completion runs. A limit of 0 means no limit. Both are ForwardingProcessors, kept alive by their requests.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/http/RequestProcessor.h>

#include <cstddef>

namespace qelnet::http {

// Limits GET and HEAD; other requests pass.
struct QEL_EXPORT ThrottlingReadProcessor {
    static RequestProcessorPtr Create(std::size_t inLimit, RequestProcessorPtr inNext);
};

// Limits PUT, POST, PATCH and DELETE; other requests pass.
struct QEL_EXPORT ThrottlingWriteProcessor {
    static RequestProcessorPtr Create(std::size_t inLimit, RequestProcessorPtr inNext);
};

} // namespace qelnet::http

// Turns the end of a request into a task, so that its completion can run somewhere else.
#pragma once

#include <qelnet/Request.h>

#include <utility>

namespace qelnet {

// The completion must not be empty. The task may be run any number of times.
inline auto BindCompletionForwarder(CompletionFunction inCompletion, const RequestID& inID, ResponsePtr inResponse) {
    return
        [completion = std::move(inCompletion), inID, response = std::move(inResponse)] { completion(inID, response); };
}

} // namespace qelnet

// How the event model refuses malformed input.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>

namespace qelappsupport::analytics {

// inCondition becomes the exception's message. Scripts and hosts see it, so it stays the same when the code changes.
inline void RequireFormat(bool inHolds, const char* inCondition) {
    if (!inHolds) {
        throw zrm_incorrect_format_error(inCondition);
    }
}

} // namespace qelappsupport::analytics

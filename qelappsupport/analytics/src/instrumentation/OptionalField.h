// The instrumentation never leaves a field out: one that has no value says so.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>

namespace qelappsupport::analytics {

// Takes any kind of optional.
void AddZRMDataOrNone(ZRMEvent& ioEvent, const char* inScope, const char* inKey, const auto& inOptional) {
    if (inOptional) {
        ioEvent.AddZRMData(inScope, inKey, *inOptional);
    } else {
        AddZRMDataNone(ioEvent, inScope, inKey);
    }
}

} // namespace qelappsupport::analytics

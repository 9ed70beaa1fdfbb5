// The answer of the user-tracking service.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <string_view>

namespace qelappsupport::analytics {

// Each text is empty unless the answer holds it.
struct UserTrackingResponse {
    qelcore::UTF8String mTrackingFlag;
    qelcore::UTF8String mErrorCode;
    qelcore::UTF8String mErrorMessage;
};

// Throws parse_exception for a text that is not JSON, and boost::bad_any_cast for JSON of another shape.
QEL_EXPORT_PRIVATE UserTrackingResponse ParseUserTrackingResponse(std::string_view inText);

} // namespace qelappsupport::analytics

// The identifiers of the user whom the host registered with LicenseInfo; all empty until it has. Any thread.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

namespace qelappsupport::cloudservice {

struct LumenharborIdentity {
    qelcore::ImmutableString mUserID;
    qelcore::ImmutableString mOrvikID;
};

QEL_EXPORT LumenharborIdentity GetLumenharborIdentity();

// Asserts if a user is registered without one.
QEL_EXPORT qelcore::UTF8String GetZUADeviceID();

} // namespace qelappsupport::cloudservice

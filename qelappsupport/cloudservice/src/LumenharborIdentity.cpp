#include <qelappsupport/cloudservice/LumenharborIdentity.h>

#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/debug/Assert.h>

namespace qelappsupport::cloudservice {

LumenharborIdentity GetLumenharborIdentity() {
    LicenseInfo::LicenseInfoData user;
    if (!LicenseInfo::GetLicenseInfo(user)) {
        return {};
    }
    return {.mUserID = user.mUserID, .mOrvikID = user.mOrvikID};
}

qelcore::UTF8String GetZUADeviceID() {
    LicenseInfo::LicenseInfoData user;
    if (!LicenseInfo::GetLicenseInfo(user)) {
        return {};
    }
    const qelcore::UTF8String& zuaDeviceID = user.mDeviceID;
    QEL_ASSERT(!zuaDeviceID.empty());
    return zuaDeviceID;
}

} // namespace qelappsupport::cloudservice

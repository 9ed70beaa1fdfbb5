// For whom batches are sent, and where to. The process has one record of it, which starts unset (messages wait), and is
// then either authenticated (they are sent) or anonymous (new ones are dropped). Thread-safe.
#pragma once

#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

namespace qelappsupport::analytics {

struct SplunkLoggerSettings {
    qelcore::ImmutableString mUserGUID{};
    qelcore::ImmutableString mSessionGUID{};
    qelcore::ImmutableString mAuthorization{};
    qelcore::ImmutableString mProjectID{};
    qelcore::ImmutableString mUserEmail{};
    qelcore::ImmutableString mUserName{};
    bool mIsSet = false;
    bool mIsAuthenticated = false;
    bool mIsHeadless = false;
    bool mIsStage = false;

    bool IsAnonymous() const { return mIsSet && !mIsAuthenticated; }
    bool AllowsSending() const { return mIsAuthenticated && !mProjectID.empty(); }
};

QEL_EXPORT_PRIVATE SplunkLoggerSettings GetSplunkLoggerSettings();

// Makes the record authenticated, and starts the logger if one lives.
QEL_EXPORT_PRIVATE void
SetSplunkLoggerUserInfo(const qelcore::UTF8String& inUserGUID, const qelcore::UTF8String& inSessionGUID,
                        const qelcore::UTF8String& inAuthorization, const qelcore::UTF8String& inProjectID,
                        const qelcore::UTF8String& inUserEmail, const qelcore::UTF8String& inUserName);

// Makes the record anonymous.
QEL_EXPORT_PRIVATE void ClearSplunkLoggerUserInfo();

// Sets the record for the user and the host's project, or clears it if the host named none. Only the maker's own staff
// are identified by address and name.
void ConfigureSplunkLoggerForUser(const LicenseInfo::LicenseInfoData& inUser, const qelcore::UTF8String& inSessionID);

// While this is on, a change of user clears the record instead of setting it. Once the call has returned, no change of
// user that is under way can undo a clear.
void SetSplunkLoggerOptedOut(bool inOptedOut);

} // namespace qelappsupport::analytics

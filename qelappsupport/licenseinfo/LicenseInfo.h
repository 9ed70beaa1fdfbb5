// The library cannot sign anybody in. This registry is where the host says who the current user is, and hands over the
// functions through which the library asks it for tokens. It checks and restricts nothing.
//
// Any thread may call any function. Listeners and host functions run outside the registry's lock, so they may call
// back; what they throw reaches whoever caused the call.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace qelappsupport {

class QEL_EXPORT LicenseInfo {
public:
    LicenseInfo() = delete;

    // The current user's account. The numbered fields are the host's own: they are kept and compared, never read.
    struct LicenseInfoData {
        qelcore::UTF8String mOrvikID; // The account identifier.
        qelcore::UTF8String mUserID;  // An e-mail address.
        std::string mEntitlementStatus;
        std::string mStdText1;
        bool mFlag1 = true;
        qelcore::UTF8String mUTF8Text1;
        qelcore::UTF8String mUTF8Text2;
        qelcore::UTF8String mUTF8Text3;
        qelcore::UTF8String mUserName;
        qelcore::UTF8String mUTF8Text4;
        bool mFlag2 = false;
        bool mFlag3 = false;
        qelcore::UTF8String mAccountType;
        bool mFlag4 = false;
        bool mFlag5 = false;
        std::int64_t mValue64 = 0;
        qelcore::UTF8String mDeviceID; // As the identity service knows this device.
        qelcore::UTF8String mUTF8Text5;
        qelcore::UTF8String mUTF8Text6;
        std::string mStdText2;
        std::string mStdText3;
        std::string mStdText4;
        std::string mStdText5;
        std::string mStdText6;

        friend bool operator==(const LicenseInfoData&, const LicenseInfoData&) = default;
    };

    // The current user

    // Stores the record and, if it is the first or differs from the stored one, tells the listeners on the main thread:
    // before returning if this is that thread, otherwise later and with the record that is current by then.
    static void RegisterLicenseInfo(const LicenseInfoData& inData);
    static void RegisterLicenseInfo(const qelcore::UTF8String& inOrvikID, const qelcore::UTF8String& inUserID,
                                    const std::string& inEntitlementStatus);

    // Replaces the whole record with one that holds only the user ID. Tells nobody, and is no registration.
    static void RegisterUserID(qelcore::UTF8String inUserID);

    // Whether RegisterLicenseInfo was ever called. There is no way back.
    static bool HasRegisteredLicenseInfo();

    // Always copies the stored record out; returns HasRegisteredLicenseInfo.
    static bool GetLicenseInfo(LicenseInfoData& outData);

    using CurrentUserChangedNotification = boost::function<void(const LicenseInfoData&)>;

    // Listeners are called in the order of their connection. With inCallAtOnce, and if a user is registered, the new
    // one is also called before this returns, on this thread.
    static boost::signals2::connection RegisterCurrentUserChangedNotification(CurrentUserChangedNotification inListener,
                                                                              bool inCallAtOnce);

    // A notification that is under way on another thread may still reach the listener.
    static void DisconnectCurrentUserChangedNotification(const boost::signals2::connection& inConnection);

    // The host's token functions
    //
    // Each returns true if the host takes the request, and then owes the callback exactly one call, on any thread.
    // Registering replaces the function, and an empty one removes it. A request without a function returns false.

    // The reply is the identity service's JSON text; empty if there is none. The result code is the host's own.
    using ResponseCallback = std::function<void(int inResult, const qelcore::UTF8String& inReply)>;
    using MobileTokenCallback = std::function<void(const qelcore::ImmutableString& inToken)>;

    // Scope lists are separated by commas.
    using RequestAccessTokenFxn =
        std::function<bool(const qelcore::ImmutableString& inClientID, const qelcore::ImmutableString& inClientSecret,
                           const qelcore::ImmutableString& inScopes, const ResponseCallback&, bool inForceRefresh)>;
    static void RegisterRequestAccessTokenFxn(const RequestAccessTokenFxn& inFunction);
    static bool CanRequestAccessToken();
    static bool RequestAccessToken(const qelcore::ImmutableString& inClientID,
                                   const qelcore::ImmutableString& inClientSecret,
                                   const qelcore::ImmutableString& inScopes, const ResponseCallback& inCallback,
                                   bool inForceRefresh);

    // For a host that has one token for everything. The library uses it only if there is no access-token function.
    using RequestMobileTokenFxn = std::function<bool(const MobileTokenCallback&)>;
    static void RegisterMobileAccessTokenFxn(const RequestMobileTokenFxn& inFunction);
    static bool CanRequestMobileAccessToken();
    static bool RequestMobileAccessToken(const MobileTokenCallback& inCallback);

    // Asks for a jump URL, which opens the target with the user signed in. The library leaves inExtra empty.
    using RequestContinueTokenFxn =
        std::function<bool(const qelcore::ImmutableString& inAccessToken, const qelcore::ImmutableString& inClientID,
                           const qelcore::ImmutableString& inTargetURL, const qelcore::ImmutableString& inScopes,
                           const qelcore::ImmutableString& inExtra, const ResponseCallback&)>;
    static void RegisterRequestContinueTokenFxn(const RequestContinueTokenFxn& inFunction);
    static bool CanRequestContinueToken();
    static bool RequestContinueToken(const qelcore::ImmutableString& inAccessToken,
                                     const qelcore::ImmutableString& inClientID,
                                     const qelcore::ImmutableString& inTargetURL,
                                     const qelcore::ImmutableString& inScopes, const qelcore::ImmutableString& inExtra,
                                     const ResponseCallback& inCallback);

    // The library never asks for a profile itself, so the argument means what the host says it does.
    using RequestZUAProfileFxn =
        std::function<bool(const qelcore::ImmutableString& inArgument, const ResponseCallback&)>;
    static void RegisterRequestZUAProfileFxn(const RequestZUAProfileFxn& inFunction);
    static bool CanRequestZUAProfile();
    static bool RequestZUAProfile(const qelcore::ImmutableString& inArgument, const ResponseCallback& inCallback);

    // The banner handler, which is only kept for the host

    using HostBannerHandlerFunction = std::function<bool(std::string)>;
    static void RegisterHostBannerHandlerFunction(const HostBannerHandlerFunction& inFunction);

    // False, and outFunction is left alone, if there is none.
    static bool GetHostBannerHandlerFunction(HostBannerHandlerFunction& outFunction);
};

} // namespace qelappsupport

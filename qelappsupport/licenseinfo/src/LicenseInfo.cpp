#include <qelappsupport/licenseinfo/LicenseInfo.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/ReplaceableFunction.h>
#include <qelcore/utility/Immortal.h>

#include <boost/signals2/signal.hpp>

#include <mutex>
#include <utility>

namespace qelappsupport {
namespace {

using qelcore::ImmutableString;
using qelcore::UTF8String;
using qelcore::threads::ReplaceableFunction;
using LicenseInfoData = LicenseInfo::LicenseInfoData;

struct Registry {
    std::mutex mMutex; // Guards mRegistered and mLicenseInfo.
    bool mRegistered = false;
    LicenseInfoData mLicenseInfo;

    boost::signals2::signal<void(const LicenseInfoData&)> mUserChanged;

    ReplaceableFunction<LicenseInfo::RequestAccessTokenFxn> mRequestAccessToken;
    ReplaceableFunction<LicenseInfo::RequestMobileTokenFxn> mRequestMobileToken;
    ReplaceableFunction<LicenseInfo::RequestContinueTokenFxn> mRequestContinueToken;
    ReplaceableFunction<LicenseInfo::RequestZUAProfileFxn> mRequestProfile;
    ReplaceableFunction<LicenseInfo::HostBannerHandlerFunction> mBannerHandler;
};

Registry& GetRegistry() {
    static qelcore::utility::Immortal<Registry> sRegistry;
    return *sRegistry;
}

// False if this is the record that is registered already.
bool StoreIfChanged(const LicenseInfoData& inData) {
    Registry& registry = GetRegistry();
    const std::lock_guard lock(registry.mMutex);
    if (registry.mRegistered && registry.mLicenseInfo == inData) {
        return false;
    }
    registry.mLicenseInfo = inData;
    registry.mRegistered = true;
    return true;
}

void NotifyListeners() {
    QEL_ASSERT(qelcore::threads::CurrentThreadIsMainThread());
    LicenseInfoData current;
    LicenseInfo::GetLicenseInfo(current);
    GetRegistry().mUserChanged(current);
}

} // namespace

void LicenseInfo::RegisterLicenseInfo(const LicenseInfoData& inData) {
    if (!StoreIfChanged(inData)) {
        return;
    }
    if (qelcore::threads::CurrentThreadIsMainThread()) {
        NotifyListeners();
    } else {
        qelcore::threads::AsyncCallFromMainThread(NotifyListeners);
    }
}

void LicenseInfo::RegisterLicenseInfo(const UTF8String& inOrvikID, const UTF8String& inUserID,
                                      const std::string& inEntitlementStatus) {
    RegisterLicenseInfo({.mOrvikID = inOrvikID, .mUserID = inUserID, .mEntitlementStatus = inEntitlementStatus});
}

void LicenseInfo::RegisterUserID(UTF8String inUserID) {
    Registry& registry = GetRegistry();
    const std::lock_guard lock(registry.mMutex);
    registry.mLicenseInfo = {.mUserID = std::move(inUserID)};
}

bool LicenseInfo::HasRegisteredLicenseInfo() {
    Registry& registry = GetRegistry();
    const std::lock_guard lock(registry.mMutex);
    return registry.mRegistered;
}

bool LicenseInfo::GetLicenseInfo(LicenseInfoData& outData) {
    Registry& registry = GetRegistry();
    const std::lock_guard lock(registry.mMutex);
    outData = registry.mLicenseInfo;
    return registry.mRegistered;
}

boost::signals2::connection
LicenseInfo::RegisterCurrentUserChangedNotification(CurrentUserChangedNotification inListener, bool inCallAtOnce) {
    // Connected before the record is read, so that no registration falls between the two.
    auto connection = GetRegistry().mUserChanged.connect(inListener);
    if (LicenseInfoData current; inCallAtOnce && GetLicenseInfo(current)) {
        inListener(current);
    }
    return connection;
}

void LicenseInfo::DisconnectCurrentUserChangedNotification(const boost::signals2::connection& inConnection) {
    inConnection.disconnect();
}

void LicenseInfo::RegisterRequestAccessTokenFxn(const RequestAccessTokenFxn& inFunction) {
    GetRegistry().mRequestAccessToken.Set(inFunction);
}

bool LicenseInfo::CanRequestAccessToken() {
    return GetRegistry().mRequestAccessToken.IsSet();
}

bool LicenseInfo::RequestAccessToken(const ImmutableString& inClientID, const ImmutableString& inClientSecret,
                                     const ImmutableString& inScopes, const ResponseCallback& inCallback,
                                     bool inForceRefresh) {
    return GetRegistry().mRequestAccessToken.CallOr(false, inClientID, inClientSecret, inScopes, inCallback,
                                                    inForceRefresh);
}

void LicenseInfo::RegisterMobileAccessTokenFxn(const RequestMobileTokenFxn& inFunction) {
    GetRegistry().mRequestMobileToken.Set(inFunction);
}

bool LicenseInfo::CanRequestMobileAccessToken() {
    return GetRegistry().mRequestMobileToken.IsSet();
}

bool LicenseInfo::RequestMobileAccessToken(const MobileTokenCallback& inCallback) {
    return GetRegistry().mRequestMobileToken.CallOr(false, inCallback);
}

void LicenseInfo::RegisterRequestContinueTokenFxn(const RequestContinueTokenFxn& inFunction) {
    GetRegistry().mRequestContinueToken.Set(inFunction);
}

bool LicenseInfo::CanRequestContinueToken() {
    return GetRegistry().mRequestContinueToken.IsSet();
}

bool LicenseInfo::RequestContinueToken(const ImmutableString& inAccessToken, const ImmutableString& inClientID,
                                       const ImmutableString& inTargetURL, const ImmutableString& inScopes,
                                       const ImmutableString& inExtra, const ResponseCallback& inCallback) {
    return GetRegistry().mRequestContinueToken.CallOr(false, inAccessToken, inClientID, inTargetURL, inScopes, inExtra,
                                                      inCallback);
}

void LicenseInfo::RegisterRequestZUAProfileFxn(const RequestZUAProfileFxn& inFunction) {
    GetRegistry().mRequestProfile.Set(inFunction);
}

bool LicenseInfo::CanRequestZUAProfile() {
    return GetRegistry().mRequestProfile.IsSet();
}

bool LicenseInfo::RequestZUAProfile(const ImmutableString& inArgument, const ResponseCallback& inCallback) {
    return GetRegistry().mRequestProfile.CallOr(false, inArgument, inCallback);
}

void LicenseInfo::RegisterHostBannerHandlerFunction(const HostBannerHandlerFunction& inFunction) {
    GetRegistry().mBannerHandler.Set(inFunction);
}

bool LicenseInfo::GetHostBannerHandlerFunction(HostBannerHandlerFunction& outFunction) {
    const auto handler = GetRegistry().mBannerHandler.Copy();
    if (handler) {
        outFunction = handler;
    }
    return static_cast<bool>(handler);
}

} // namespace qelappsupport

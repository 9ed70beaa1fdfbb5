// Reading and buying licences for the assets of the Pixmere media service.
//
// A request that buys is never sent twice. So after a failure for want of an answer, the purchase may have been made.
#pragma once

#include <qelappsupport/pixmere/ClientPixmereConnection.h>
#include <qelappsupport/pixmere/PixmereTypes.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <functional>
#include <memory>

namespace qelappsupport::pixmere {

struct PixmereAssetLicenseInfo {
    bool mCanPurchase = false;
    bool mRequiresTqeCheckout = false;
    qelcore::UTF16String mMessage;
    qelcore::UTF16String mPurchaseURL;
};

// What the current user may do about the asset. Waits. A failure leaves outInfo as it was.
QEL_EXPORT void GetPixmereAssetLicenseInfo(const qelcore::UTF16String& inContentID,
                                           const ClientPixmereConnectionPtr& inConnection,
                                           PixmereAssetLicenseInfo& outInfo);

// Whether the service accepted the request and lists the asset; if so, its licence, which may still be kNone, and the
// address for DownloadLicensedPixmereAsset.
using LicenseCompletionFunctionPtr =
    std::shared_ptr<std::function<void(bool inGranted, LicenseType, const qelcore::ImmutableString& inDownloadURL)>>;

// Buys a licence of the given type, always at the service's own host: the connection's authority does not apply.
// Waits for the token only. The completion, if there is one, runs once: on a pool thread, or inside this call if no
// request could be sent.
QEL_EXPORT void LicenseAsset(const qelcore::UTF16String& inContentID, LicenseType inLicenseType,
                             const ClientPixmereConnectionPtr& inConnection,
                             const LicenseCompletionFunctionPtr& inCompletion);

// Buys the default licence. False, and the completion never runs, if no token could be asked for. Otherwise the thread
// that delivers the token, which may be this one, waits for the answer and tells the completion whether the asset is
// licensed now.
QEL_EXPORT bool LicensePixmereAsset(const qelcore::UTF16String& inContentID,
                                    const ClientPixmereConnectionPtr& inConnection,
                                    const std::function<void(bool)>& inCompletion);

} // namespace qelappsupport::pixmere

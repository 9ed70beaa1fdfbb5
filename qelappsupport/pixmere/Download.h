// Downloading the assets of the Pixmere media service, and other media such as their previews, to local files.
//
// Each transfer shows as a progress item, through which the user can pause, resume and cancel it. A completion, if
// there is one, runs once and outside every lock: on a pool thread, on the one that cancels, or inside the call that
// could not start the transfer. It is told true only if the whole file is in place.
#pragma once

#include <qelappsupport/pixmere/ClientPixmereConnection.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>
#include <qelnet/Response.h>

#include <functional>
#include <memory>

namespace qelappsupport::pixmere {

using PixmereDownloadCompletionFunctionPtr = std::shared_ptr<std::function<void(bool inSucceeded)>>;
using PixmereMediaDownloadCompletionFunctionPtr =
    std::shared_ptr<std::function<void(bool inSucceeded, qelcore::UTF16String inURL)>>;

// Downloads an asset, after buying its default licence unless inIsLicensed. Waits until the service has said where the
// file is; the transfer from there goes on in the background, and carries neither the token nor the API key. An
// address that the purchase names is sent them only if it is https and for a Pixmere host or the connection's
// authority; any other is asked without them.
QEL_EXPORT void DownloadPixmereAsset(const qelcore::UTF16String& inContentID, const qelcore::UTF16String& inOutputPath,
                                     const ClientPixmereConnectionPtr& inConnection, bool inIsLicensed,
                                     const PixmereDownloadCompletionFunctionPtr& inCompletion);

// The same from the address that LicenseAsset gave. That address is used as it is, and is sent the user's token and
// the API key on the same terms.
QEL_EXPORT void DownloadLicensedPixmereAsset(const qelcore::ImmutableString& inDownloadURL,
                                             const qelcore::UTF16String& inOutputPath,
                                             const ClientPixmereConnectionPtr& inConnection,
                                             const PixmereDownloadCompletionFunctionPtr& inCompletion);

// Downloads any URL, without credentials. Does not wait.
QEL_EXPORT void DownloadMediaFromURL(const qelcore::UTF16String& inURL, const qelcore::UTF16String& inOutputPath,
                                     const PixmereMediaDownloadCompletionFunctionPtr& inCompletion);

// Cancels the transfer of an asset, running or paused; its ID is the output path exactly as it was given. Of several to
// one path, only the first can be cancelled this way. Does nothing for any other ID, a media download's included.
QEL_EXPORT void CancelDownload(const qelcore::UTF16String& inDownloadID);

// Cancels every transfer and waits, for a minute at most, until their completions have returned. So not to be called
// from one. Later downloads work as before.
QEL_EXPORT void FlushMediaDownloads();

// Gets any URL, without credentials, and waits. The response may have any status, qelnet::kStatusCancelled after the
// time-out; it is null if the request could not be sent.
QEL_EXPORT qelnet::ResponsePtr FetchResponseForURL(const qelcore::UTF8String& inURL);

} // namespace qelappsupport::pixmere

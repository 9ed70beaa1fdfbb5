#include <qelappsupport/pixmere/Download.h>

#include <qelappsupport/http/BriefExchanges.h>
#include <qelappsupport/pixmere/src/Purchase.h>
#include <qelappsupport/pixmere/src/Requests.h>
#include <qelappsupport/pixmere/src/Transfers.h>

namespace qelappsupport::pixmere {
namespace {

using qelcore::UTF16String;
using qelcore::string::UTF16to8;

// None is asked for without an output path, so that no licence is bought for a download that is bound to fail.
std::optional<qelcore::UTF8String> GetTokenForDownload(const UTF16String& inOutputPath,
                                                       const ClientPixmereConnectionPtr& inConnection) {
    return inOutputPath.empty() ? std::nullopt : GetPixmereAccessTokenSynchronous(inConnection);
}

// Empty for the two IDs that no encoding can keep from naming another path.
qelnet::URL CreateDownloadURL(const UTF16String& inContentID) {
    if (inContentID == u"." || inContentID == u"..") {
        return {};
    }
    return BuildURL(ForEnvironment(kAssetDownloadString, kAssetDownloadString_Stage),
                    '/' + qelnet::PercentEncode(UTF16to8(inContentID)) + "/1");
}

// Asks the download address where the file is, and starts the transfer from there. An empty address is a failure.
//
// The address comes from a purchase, or from the host, who had it from one: it may lead anywhere. Only the service
// itself, over https, is told the token and the API key; any other address is asked as the file is, with neither.
void DownloadPixmereAssetInternal(const qelnet::URL& inDownloadURL, const UTF16String& inOutputPath,
                                  std::string_view inAccessToken, const ClientPixmereConnectionPtr& inConnection,
                                  const PixmereDownloadCompletionFunctionPtr& inCompletion) {
    const qelnet::Headers headers = inConnection && IsPixmereURL(inConnection, inDownloadURL)
                                        ? BuildRequestHeaders(*inConnection, inAccessToken)
                                        : qelnet::Headers();
    qelnet::Configuration configuration = http::kPixmereDownloadAddressExchange.MakeConfiguration();
    configuration.mFollowRedirects = false;
    const qelnet::ResponsePtr response = GetSynchronously(inDownloadURL, headers, configuration);
    if (!response || !response->HasRedirectStatus()) {
        Notify(inCompletion, false);
        return;
    }
    Transfers::Instance().Start(Transfers::Kind::kAsset, response->GetHeader(qelnet::kHEADER_LOCATION), inOutputPath,
                                [inCompletion](bool inSucceeded) { Notify(inCompletion, inSucceeded); });
}

} // namespace

void DownloadPixmereAsset(const UTF16String& inContentID, const UTF16String& inOutputPath,
                          const ClientPixmereConnectionPtr& inConnection, bool inIsLicensed,
                          const PixmereDownloadCompletionFunctionPtr& inCompletion) {
    const auto token = GetTokenForDownload(inOutputPath, inConnection);
    if (!token) {
        Notify(inCompletion, false);
        return;
    }
    const qelnet::URL address = inIsLicensed
                                    ? CreateDownloadURL(inContentID)
                                    : PurchaseLicense(inContentID, *token, inConnection).value_or(qelnet::URL());
    DownloadPixmereAssetInternal(UpdateURLAuthority(inConnection, address), inOutputPath, *token, inConnection,
                                 inCompletion);
}

void DownloadLicensedPixmereAsset(const qelcore::ImmutableString& inDownloadURL, const UTF16String& inOutputPath,
                                  const ClientPixmereConnectionPtr& inConnection,
                                  const PixmereDownloadCompletionFunctionPtr& inCompletion) {
    if (const auto token = GetTokenForDownload(inOutputPath, inConnection)) {
        DownloadPixmereAssetInternal(inDownloadURL, inOutputPath, *token, inConnection, inCompletion);
    } else {
        Notify(inCompletion, false);
    }
}

void DownloadMediaFromURL(const UTF16String& inURL, const UTF16String& inOutputPath,
                          const PixmereMediaDownloadCompletionFunctionPtr& inCompletion) {
    const auto report = [inCompletion, inURL](bool inSucceeded) { Notify(inCompletion, inSucceeded, inURL); };
    if (inURL.empty() || inOutputPath.empty()) {
        report(false);
        return;
    }
    Transfers::Instance().Start(Transfers::Kind::kMedia, UTF16to8(inURL), inOutputPath, report);
}

void CancelDownload(const UTF16String& inDownloadID) {
    Transfers::Instance().Cancel(inDownloadID);
}

void FlushMediaDownloads() {
    Transfers::Instance().Flush();
}

qelnet::ResponsePtr FetchResponseForURL(const qelcore::UTF8String& inURL) {
    return GetSynchronously(inURL);
}

} // namespace qelappsupport::pixmere

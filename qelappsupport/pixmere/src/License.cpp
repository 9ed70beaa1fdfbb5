#include <qelappsupport/pixmere/License.h>

#include <qelappsupport/http/BriefExchanges.h>
#include <qelappsupport/pixmere/src/Answers.h>
#include <qelappsupport/pixmere/src/Purchase.h>
#include <qelappsupport/pixmere/src/Requests.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelnet/Network.h>

namespace qelappsupport::pixmere {
namespace {

using qelcore::ImmutableString;
using qelcore::UTF16String;
using qelcore::UTF8String;
using qelcore::string::UTF16to8;
using qelcore::string::UTF8to16;

constexpr Term kParameter_ContentID{"content_id"};
constexpr Term kParameter_License{"license"};

// A purchase must not reach the service twice.
qelnet::Configuration MakeBuying() {
    qelnet::Configuration buying = http::kPixmereLicenseExchange.MakeConfiguration();
    buying.mMayRepeat = false;
    return buying;
}

// Nothing unless the answer has a 2xx status and can be read.
template <typename Record>
std::optional<Record> ReadAnswer(const qelnet::ResponsePtr& inResponse, std::string_view inOperation) {
    if (!inResponse || !inResponse->HasSuccessStatus()) {
        return std::nullopt;
    }
    try {
        return qelcore::serialization::Serializer<Record>::FromUTF8String(inResponse->GetPayloadAsUTF8String());
    } catch (...) {
        AssertOnCaughtException(inOperation);
        return std::nullopt;
    }
}

// What the answer to a purchase says of one asset; nothing if it does not list it.
std::optional<PurchaseDetails> ReadPurchase(const qelnet::ResponsePtr& inResponse, const UTF16String& inContentID,
                                            std::string_view inOperation) {
    if (const auto answer = ReadAnswer<LicenseResponse>(inResponse, inOperation)) {
        if (const auto item = answer->contents.find(UTF16to8(inContentID)); item != answer->contents.end()) {
            return item->second.purchase_details;
        }
    }
    return std::nullopt;
}

qelnet::URL CreatePurchaseURL(const UTF16String& inContentID, LicenseType inLicenseType) {
    QueryKeyValuePairs pairs{{kParameter_ContentID, UTF16to8(inContentID)}};
    // The standard licence is the service's default.
    const UTF8String license = LicenseTypeToLicenseString(inLicenseType);
    if (inLicenseType != LicenseType::kStandard && !license.empty()) {
        pairs.emplace_back(kParameter_License, license);
    }
    return BuildURL(ForEnvironment(kAssetLicenseString, kAssetLicenseString_Stage), BuildQueryString(pairs));
}

std::optional<PixmereLicense> GetPixmereAssetLicenseInfoInternal(const UTF16String& inContentID,
                                                                 std::string_view inAccessToken,
                                                                 const ClientPixmereConnectionPtr& inConnection) {
    qelnet::Headers headers = BuildRequestHeaders(*inConnection, inAccessToken);
    headers.erase(kHeaderKey_XProductLocationKey);
    headers.emplace(kHeaderKey_XProductLocationKey, kHeaderValue_LicenseLibraryVersion);

    const QueryKeyValuePairs pairs{{kParameter_ContentID, UTF16to8(inContentID)},
                                   {kSearchParameter_Locale, UTF16to8(qelcore::Locale::ApplicationLanguage())}};
    const qelnet::URL url =
        BuildURL(ForEnvironment(kAssetProfileString, kAssetProfileString_Stage), BuildQueryString(pairs));
    return ReadAnswer<PixmereLicense>(GetSynchronously(UpdateURLAuthority(inConnection, url), headers,
                                                       http::kPixmereLicenseExchange.MakeConfiguration()),
                                      "qelappsupport::pixmere::GetPixmereAssetLicenseInfoInternal");
}

// The response is null if no request was sent.
void LicenseAssetFinished(const qelnet::ResponsePtr& inResponse, const UTF16String& inContentID,
                          const LicenseCompletionFunctionPtr& inCompletion) {
    if (!IsListening(inCompletion)) {
        return;
    }
    if (const auto purchase = ReadPurchase(inResponse, inContentID, "qelappsupport::pixmere::LicenseAsset")) {
        Notify(inCompletion, true, LicenseStringToLicenseType(purchase->license), purchase->url);
    } else {
        Notify(inCompletion, false, LicenseType::kNone, ImmutableString());
    }
}

} // namespace

std::optional<ImmutableString> PurchaseLicense(const UTF16String& inContentID, std::string_view inAccessToken,
                                               const ClientPixmereConnectionPtr& inConnection) {
    const qelnet::URL url = UpdateURLAuthority(inConnection, CreatePurchaseURL(inContentID, LicenseType::kStandard));
    const qelnet::ResponsePtr response =
        GetSynchronously(url, BuildRequestHeaders(*inConnection, inAccessToken), MakeBuying());
    const auto purchase = ReadPurchase(response, inContentID, kPurchaseOperation);
    if (!purchase || purchase->license.empty()) {
        return std::nullopt;
    }
    return purchase->url;
}

void GetPixmereAssetLicenseInfo(const UTF16String& inContentID, const ClientPixmereConnectionPtr& inConnection,
                                PixmereAssetLicenseInfo& outInfo) {
    const auto token = GetPixmereAccessTokenSynchronous(inConnection);
    const auto license = token ? GetPixmereAssetLicenseInfoInternal(inContentID, *token, inConnection) : std::nullopt;
    if (!license) {
        return;
    }
    const PurchaseOptions& options = license->purchase_options;
    outInfo = {
        .mCanPurchase = options.state != "not_possible",
        .mRequiresTqeCheckout = options.requires_checkout && license->available_entitlement.is_tqe,
        .mMessage = UTF8to16(options.message),
        .mPurchaseURL = UTF8to16(options.url),
    };
}

void LicenseAsset(const UTF16String& inContentID, LicenseType inLicenseType,
                  const ClientPixmereConnectionPtr& inConnection, const LicenseCompletionFunctionPtr& inCompletion) {
    const auto completion = [inContentID, inCompletion](const qelnet::RequestID&,
                                                        const qelnet::ResponsePtr& inResponse) {
        LicenseAssetFinished(inResponse, inContentID, inCompletion);
    };
    const auto token = GetPixmereAccessTokenSynchronous(inConnection);
    if (!token || !qelnet::GET(qelcore::Guid::CreateUnique(), completion, CreatePurchaseURL(inContentID, inLicenseType),
                               BuildRequestHeaders(*inConnection, *token), MakeBuying())) {
        LicenseAssetFinished(nullptr, inContentID, inCompletion);
    }
}

bool LicensePixmereAsset(const UTF16String& inContentID, const ClientPixmereConnectionPtr& inConnection,
                         const std::function<void(bool)>& inCompletion) {
    return GetPixmereAccessToken(inConnection, [inContentID, inConnection, inCompletion](const UTF8String& inToken) {
        const bool isLicensed = !inToken.empty() && PurchaseLicense(inContentID, inToken, inConnection).has_value();
        if (inCompletion) {
            inCompletion(isLicensed);
        }
    });
}

} // namespace qelappsupport::pixmere

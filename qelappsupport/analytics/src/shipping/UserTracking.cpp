/*
 * Asks the user-tracking service whether the current user's flag is "PII" and hands the answer to
 * a completion function. The steps run as a chain: IssueFetchUserTrackingRequest asks for an
 * access token, OnToken receives it, SendRequest issues the GET, and ReadAnswer interprets the
 * response. The completion function is passed along from step to step, and whichever step ends the
 * chain calls it with a result code and the flag.
 */
#include <qelappsupport/analytics/UserTracking.h>

#include <qelappsupport/analytics/src/shipping/UserTrackingResponse.h>
#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/cloudservice/ZUAAuthTokenCache.h>
#include <qelappsupport/http/BriefExchanges.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/logging/Log.h>
#include <qelcore/serialization/JSON.h>
#include <qelnet/Network.h>
#include <qelnet/Request.h>
#include <qelnet/ServiceURL.h>

// Serializer relies on this specialization, so it has to stand before ParseUserTrackingResponse,
// which uses it.
template <>
struct qelcore::serialization::JSONConvert<qelappsupport::analytics::UserTrackingResponse> {
    static qelappsupport::analytics::UserTrackingResponse FromJSON(const JSONValue& inValue) {
        return {
            .mTrackingFlag = ExtractOptionalProperty<UTF8String>(inValue, "tracking_flag"),
            .mErrorCode = ExtractOptionalProperty<UTF8String>(inValue, "errorCode"),
            .mErrorMessage = ExtractOptionalProperty<UTF8String>(inValue, "errorMessage"),
        };
    }
};

namespace qelappsupport::analytics {
namespace {

constexpr char kCategory[] = "qelappsupport.analytics.IssueFetchUserTrackingFlag";

void Trace(const std::string& inMessage) {
    QEL_TRACE(8, kCategory, inMessage + '\n');
}

// The flag is false on failure too, so the receiver must look at the result code to tell a plain
// "no" from an unknown answer.
void Fail(const UserTrackingRequestCompletion& inCompletion, qelcore::Result inResult = qelcore::kErrorUnknown) {
    inCompletion(static_cast<int>(inResult), false);
}

void ReadAnswer(const qelnet::Response& inResponse, const UserTrackingRequestCompletion& inCompletion) {
    if (!inResponse.HasSuccessStatus()) {
        Fail(inCompletion);
        Trace("FAILED API RESPONSE");
        return;
    }

    qelcore::UTF8String flag;
    try {
        // Text that is not JSON and JSON of another shape throw different exceptions; both end in
        // the handler below.
        flag = ParseUserTrackingResponse(qelnet::GetBytes(inResponse.GetPayload())).mTrackingFlag;
    } catch (...) {
        Fail(inCompletion);
        const std::string description =
            qelcore::logging::LogException(std::current_exception(), std::source_location::current().function_name());
        QEL_ASSERT(false, "Failed to parse payload: " + description);
        return;
    }
    // Called outside the try block, so that an exception from the completion function is not taken
    // for a parse error and reported by a second call. The comparison is exact: "PII" gives true,
    // while "pii" or a missing flag gives success with false.
    inCompletion(static_cast<int>(qelcore::kSuccess), flag == "PII");
    Trace("SUCCESSFUL API RESPONSE, The result is " + flag);
}

bool SendRequest(const cloudservice::ZUAToken& inToken, const UserTrackingRequestCompletion& inCompletion) {
    const auto& host = cloudservice::ForEnvironment(kUserTrackingHost, kUserTrackingStageHost);
    const auto url = qelnet::RequireServiceURL(host, "/fetch_user_tracking_flag");
    if (!url) {
        return false;
    }
    LicenseInfo::LicenseInfoData user;
    const bool hasUser = LicenseInfo::GetLicenseInfo(user);
    // Without licence information the request is still sent, with an empty user-guid.
    const qelnet::Headers headers{{"user-guid", hasUser ? user.mOrvikID : ""},
                                  {"Access-Token", inToken},
                                  {qelnet::kHEADER_ACCEPT, qelnet::kHEADER_CONTENT_TYPE_APPLICATION_JSON}};
    return qelnet::GET(
        qelcore::Guid::CreateUnique(),
        [inCompletion](const qelnet::RequestID&, const qelnet::ResponsePtr& inResponse) {
            ReadAnswer(*inResponse, inCompletion);
        },
        *url, headers, http::kUserTrackingExchange.MakeConfiguration());
}

// A failed token request passes on its own result code; a GET that could not be started is
// reported as kErrorUnknown.
void OnToken(const UserTrackingRequestCompletion& inCompletion, qelcore::Result inResult,
             const cloudservice::ZUAToken& inToken) {
    if (qelcore::ResultFailed(inResult)) {
        Fail(inCompletion, inResult);
        Trace("FAILED API to GetZUAAccessToken");
        return;
    }
    Trace("SUCCESSFUL API to GetZUAAccessToken");
    if (SendRequest(inToken, inCompletion)) {
        Trace("GET request STARTED");
    } else {
        Fail(inCompletion);
        Trace("GET request FAILED");
    }
}

} // namespace

UserTrackingResponse ParseUserTrackingResponse(std::string_view inText) {
    return qelcore::serialization::Serializer<UserTrackingResponse>::FromUTF8String(inText);
}

// True means only that the token request was accepted; the outcome comes through inCompletion.
// Without a token cache the result is false and inCompletion is not called.
bool IssueFetchUserTrackingRequest(const UserTrackingRequestCompletion& inCompletion) {
    const auto cache = cloudservice::ZUAAuthTokenCache::GetInstance();
    if (!cache) {
        return false;
    }
    const auto& secret = cloudservice::ForEnvironment(kUserTrackingClientSecret, kUserTrackingStageClientSecret);
    // bind_front stores its own copy of inCompletion, so the caller's object need not outlive this
    // call.
    return qelcore::ResultSucceeded(cache->GetZUAAccessToken(
        cloudservice::Scopes{{"piip_read"}}, "QEL-PIIP", secret.Get(), std::bind_front(OnToken, inCompletion), false));
}

} // namespace qelappsupport::analytics

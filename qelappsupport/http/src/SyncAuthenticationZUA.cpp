#include <qelappsupport/http/SyncAuthenticationZUA.h>

#include <qelappsupport/http/BriefExchanges.h>
#include <qelcore/config/Localizer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelnet/Request.h>
#include <qelnet/URL.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qelappsupport {
namespace {

using qelcore::UTF8String;
using qelcore::config::Setting;
using qelnet::RequestID;
using qelnet::ResponsePtr;

constexpr std::string_view kCategory = "ZUA";
constexpr int kErrorLevel = 1;
constexpr int kTrafficLevel = 8;
constexpr std::string_view kMask = "REDACTED";

constexpr std::string_view kFailedText = "$$$/qelappsupport/ZUA/AuthenticationFailed=Authentication failed. Check "
                                         "network connection, Orvik ID, and password. Please try again.";
constexpr std::string_view kDeniedText =
    "$$$/qelappsupport/ZUA/AuthenticationDenied=You do not have access to this service. Contact your IT administrator "
    "to gain access or sign in with an Orvik ID.";

struct Environment {
    Setting mServer;
    Setting mRedirectServer;
    Setting mClientSecret;
};

constexpr Environment GetEnvironment(ZUAAuth_Scheme inScheme) {
    return inScheme == kZUA_STAGE
               ? Environment{kZUA_STAGE_SERVER, kZUA_STAGE_SERVER_REDIRECT, kQEL_ZUA_CLIENT_SECRET_STAGE}
               : Environment{kZUA_GM_SERVER, kZUA_GM_SERVER_REDIRECT, kQEL_ZUA_CLIENT_SECRET_GM};
}

UTF8String GivenOr(const UTF8String& inGiven, const Setting& inSetting) {
    return inGiven.empty() ? inSetting.Get() : inGiven;
}

// What the body of an answer is good for.
enum class Expect { kToken, kProfile, kNothing };

struct Operation {
    std::string_view mName;
    qelnet::Method mMethod;
    std::string_view mPath;
    Expect mExpect;
};

constexpr Operation kRefresh{"Refresh", qelnet::Method::kPost, "/token/v1?", Expect::kToken};
constexpr Operation kProfile{"Profile", qelnet::Method::kGet, "/profile/v1?", Expect::kProfile};
constexpr Operation kLogout{"Logout", qelnet::Method::kPost, "/invalidate_token/v1?", Expect::kNothing};

// Tracing

qelnet::FormFields MaskQuery(qelnet::FormFields inQuery) {
    for (auto& [name, value] : inQuery) {
        if (name == "client_secret" || name.View().ends_with("token")) {
            value = kMask;
        }
    }
    return inQuery;
}

// Whether the value of the key is a secret or tells who the user is: a token, a name or an e-mail address.
// Letters are compared in either case, as in "displayName".
bool IsMaskedKey(std::string_view inKey) {
    const auto isEqual = [](char inLeft, char inRight) {
        return (inLeft >= 'A' && inLeft <= 'Z' ? inLeft - 'A' + 'a' : inLeft) == inRight;
    };
    const auto endsWith = [&](std::string_view inEnd) {
        return inKey.size() >= inEnd.size() &&
               std::ranges::equal(inKey.substr(inKey.size() - inEnd.size()), inEnd, isEqual);
    };
    return endsWith("_token") || endsWith("name") ||
           !std::ranges::search(inKey, std::string_view("email"), isEqual).empty();
}

// The end of the JSON string that begins at inText's first character: the index of its closing quote, or the size of
// a text that is cut short.
std::size_t FindStringEnd(std::string_view inText) {
    std::size_t end = 1;
    while (end < inText.size() && inText[end] != '"') {
        end += inText[end] == '\\' ? 2 : 1;
    }
    return std::min(end, inText.size());
}

// Masks the text value of every key that IsMaskedKey picks, at any depth. It works on the text, because a body that is
// cut short or otherwise malformed is the very one that gets traced as an error.
UTF8String MaskBody(std::string_view inBody) {
    constexpr std::string_view kBlanks = " \t\r\n";
    UTF8String masked;
    for (std::size_t quote = inBody.find('"'); quote != inBody.npos; quote = inBody.find('"')) {
        const std::size_t keyEnd = quote + FindStringEnd(inBody.substr(quote));
        const std::string_view key = inBody.substr(quote + 1, keyEnd - quote - 1);
        const std::size_t colon = std::min(inBody.find_first_not_of(kBlanks, keyEnd + 1), inBody.size());
        if (colon == inBody.size() || inBody[colon] != ':') {
            // A value, or a key that is cut short.
            masked += inBody.substr(0, std::min(keyEnd + 1, inBody.size()));
            inBody.remove_prefix(std::min(keyEnd + 1, inBody.size()));
            continue;
        }
        const std::size_t value = std::min(inBody.find_first_not_of(kBlanks, colon + 1), inBody.size());
        masked += inBody.substr(0, value);
        inBody.remove_prefix(value);
        if (inBody.starts_with('"') && IsMaskedKey(key)) {
            masked.append("\"").append(kMask);
            // The closing quote, if any, stays, and is not taken for the opening one of the next string.
            inBody.remove_prefix(FindStringEnd(inBody));
            if (inBody.starts_with('"')) {
                masked += '"';
                inBody.remove_prefix(1);
            }
        }
    }
    return masked.append(inBody);
}

void TraceLine(int inLevel, std::string_view inText, const RequestID& inID) {
    QEL_TRACE(inLevel, kCategory, fmt::format("{}, requestUID: {}\n", inText, inID.AsUTF8String()));
}

void TraceResponse(const Operation& inOperation, const RequestID& inID, const qelnet::Response& inResponse) {
    TraceLine(inResponse.HasSuccessStatus() ? kTrafficLevel : kErrorLevel,
              fmt::format("{}, status_code: {}, body: {}", inOperation.mName, inResponse.GetStatusCode(),
                          MaskBody(qelnet::GetBytes(inResponse.GetPayload()))),
              inID);
}

void TraceUnexpected(const Operation& inOperation, const RequestID& inID, const std::exception& inError) {
    const std::string_view handler = inOperation.mExpect == Expect::kNothing ? "HandleZUALogout" : "HandleZUAResponse";
    TraceLine(kErrorLevel, fmt::format("{}: Unexpected error: {}", handler, inError.what()), inID);
}

// Answers

struct Outcome {
    ZUAResponse mRecord;
    ResponsePtr mResponse;
};

Outcome ReadSuccess(const Operation& inOperation, const RequestID& inID, const ResponsePtr& inResponse) {
    const UTF8String body = inResponse->GetPayloadAsUTF8String();
    QEL_ASSERT_AS(!body.empty(), "inResponse->GetPayload() && inResponse->GetPayload()->Size() > 0");
    ZUAResponse zuaResp;
    try {
        ZUADeserializeResponse(body, zuaResp);
    } catch (const std::exception& error) {
        TraceUnexpected(inOperation, inID, error);
        return {{}, qelnet::MakeLocalResponse(kZUAStatusUnreadable, error.what())};
    }
    if (inOperation.mExpect == Expect::kToken) {
        QEL_ASSERT(!zuaResp.access_token.empty());
    }
    return {zuaResp, inResponse};
}

Outcome ReadFailure(const RequestID& inID, const ResponsePtr& inResponse) {
    ZUAResponse record;
    try {
        ZUADeserializeResponse(inResponse->GetPayloadAsUTF8String(), record);
    } catch (const std::exception& error) {
        TraceLine(kErrorLevel, fmt::format("ZUADeserializeResponse error: {}", error.what()), inID);
    }
    const bool isDenied = record.error == "access_denied_non_t1" || record.error == "ride_OrvikID_subs_actreq";
    record.localizedError = qelcore::config::Localize(isDenied ? kDeniedText : kFailedText);
    return {record, inResponse};
}

Outcome ReadAnswer(const Operation& inOperation, const RequestID& inID, const ResponsePtr& inResponse) {
    if (inOperation.mExpect == Expect::kNothing) {
        return {{}, inResponse};
    }
    return inResponse->HasSuccessStatus() ? ReadSuccess(inOperation, inID, inResponse) : ReadFailure(inID, inResponse);
}

qelnet::CompletionFunction BindCompletion(const Operation& inOperation, ZUAAuth_Scheme inScheme,
                                          const AuthCompletion& inCompletion) {
    return [inOperation, inScheme, inCompletion](const RequestID& inID, const ResponsePtr& inResponse) {
        TraceResponse(inOperation, inID, *inResponse);
        const Outcome outcome = ReadAnswer(inOperation, inID, inResponse);
        try {
            inCompletion(inScheme, outcome.mRecord, outcome.mResponse);
        } catch (const std::exception& error) {
            TraceUnexpected(inOperation, inID, error);
        }
    };
}

// Requests

RequestID Send(const Operation& inOperation, ZUAAuth_Scheme inScheme, const UTF8String& inServer,
               const qelnet::FormFields& inQuery, const AuthCompletion& inCompletion) {
    const std::optional<UTF8String> server = inServer.empty() ? GetEnvironment(inScheme).mServer.Require() : inServer;
    if (!server) {
        return {};
    }
    const auto makeURL = [&](const qelnet::FormFields& inFields) {
        return fmt::format("{}{}{}", *server, inOperation.mPath, qelnet::http::QuoteURL(inFields));
    };

    const RequestID id = RequestID::CreateUnique();
    qelnet::Request request{.mID = id,
                            .mMethod = inOperation.mMethod,
                            .mURL = makeURL(inQuery),
                            .mConfiguration = http::kIdentityExchange.MakeConfiguration()};
    // The query carries a token or the client's secret, which plain http would show to anybody on the way.
    if (!qelnet::IsHTTPSURL(request.mURL)) {
        TraceLine(kErrorLevel,
                  fmt::format("{}, refused, not https: {}", inOperation.mName, makeURL(MaskQuery(inQuery))), id);
        return {};
    }
    if (request.mMethod == qelnet::Method::kPost) {
        request.mHeaders.emplace(qelnet::kHEADER_CONTENT_TYPE,
                                 qelnet::kHEADER_CONTENT_TYPE_APPLICATION_WWW_FORM_URLENCODED);
    }
    TraceLine(kTrafficLevel, fmt::format("{}, url: {}", inOperation.mName, makeURL(MaskQuery(inQuery))), id);
    const bool accepted =
        GetGlobalSyncProcessor()->Send(std::move(request), BindCompletion(inOperation, inScheme, inCompletion));
    return accepted ? id : RequestID();
}

} // namespace

RequestID ZUARefreshAuthenticate(ZUAAuth_Scheme inScheme, const AuthCompletion& inCompletion,
                                 const UTF8String& inRefreshToken, const UTF8String& inServer,
                                 const UTF8String& inRedirectServer, const UTF8String& inClientID,
                                 const UTF8String& inClientSecret) {
    const Environment environment = GetEnvironment(inScheme);
    const qelnet::FormFields query = {
        {"client_id", GivenOr(inClientID, kQEL_ZUA_CLIENT_ID)},
        {"client_secret", GivenOr(inClientSecret, environment.mClientSecret)},
        {"grant_type", "refresh_token"},
        {"scope", "openid"},
        {"redirect_uri", GivenOr(inRedirectServer, environment.mRedirectServer)},
        {"refresh_token", inRefreshToken},
    };
    return Send(kRefresh, inScheme, inServer, query, inCompletion);
}

RequestID ZUAProfile(ZUAAuth_Scheme inScheme, const UTF8String& inAccessToken, const AuthCompletion& inCompletion) {
    return Send(kProfile, inScheme, {}, {{"bearer_token", inAccessToken}}, inCompletion);
}

RequestID ZUALogout(ZUAAuth_Scheme inScheme, const AuthCompletion& inCompletion, const UTF8String& inToken,
                    const UTF8String& inServer) {
    const qelnet::FormFields query = {{"token_type", "device_token"}, {"token", inToken}, {"cascading", "all"}};
    return Send(kLogout, inScheme, inServer, query, inCompletion);
}

qelnet::http::RequestProcessorPtr GetGlobalSyncProcessor() {
    return qelnet::http::GetGlobalRequestProcessor();
}

} // namespace qelappsupport

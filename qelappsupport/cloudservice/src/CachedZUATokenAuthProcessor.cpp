#include <qelappsupport/cloudservice/src/CachedZUATokenAuthProcessor.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/logging/LogAndTrace.h>
#include <qelnet/BindCompletionForwarder.h>

#include <fmt/core.h>

#include <utility>

namespace qelappsupport::cloudservice {
namespace {

constexpr std::string_view kCategory = "CachedZUATokenAuthProcessor";

bool GotToken(qelcore::Result inResult, const ZUAToken& inToken) {
    if (qelcore::ResultFailed(inResult)) {
        return false;
    }
    QEL_ASSERT_AS(!inToken.empty(), "inToken != ZUAToken()", "ZUAAuthTokenCache returned success but no auth token.");
    return !inToken.empty();
}

void ReportFailedRenewal(const ClientID& inClientID) {
    LogAndTrace(qelcore::logging::LogLevel::kWarning, 4, kCategory, "ZUA Token fetching failed",
                {{"clientID", inClientID}});
}

} // namespace

std::shared_ptr<CachedZUATokenAuthProcessor>
CachedZUATokenAuthProcessor::Create(const ServiceInfo& inInfo, qelnet::http::RequestProcessorPtr inNext) {
    std::shared_ptr<CachedZUATokenAuthProcessor> processor(new CachedZUATokenAuthProcessor(inInfo, std::move(inNext)));
    // The processor alone calls this function, so it is alive whenever that happens.
    processor->ResetAuthTokenNotificationFunction(
        [self = processor.get()](const qelnet::http::AuthToken& inRejected) { self->Renew(inRejected); });
    return processor;
}

CachedZUATokenAuthProcessor::CachedZUATokenAuthProcessor(const ServiceInfo& inInfo,
                                                         qelnet::http::RequestProcessorPtr inNext)
    : AuthorizationProcessor({}, std::move(inNext)), mServiceInfo(inInfo) {}

bool CachedZUATokenAuthProcessor::Send(qelnet::Request inRequest, qelnet::CompletionFunction inCompletion) {
    if (HasValidAuthToken()) {
        return AuthorizationProcessor::Send(std::move(inRequest), std::move(inCompletion));
    }
    return FetchToken([weakSelf = GetWeakSelf(), next = GetNextProcessor(), request = std::move(inRequest),
                       completion = std::move(inCompletion)](qelcore::Result inResult, const ZUAToken& inToken) {
        const bool gotToken = GotToken(inResult, inToken);
        if (const auto self = weakSelf.lock()) {
            self->SetBearerToken(inToken);
            if (gotToken && self->AuthorizationProcessor::Send(request, completion)) {
                return;
            }
        }
        // Dispatched, because this may be inside Send: a throttle would recurse once for each request that it holds.
        if (completion) {
            const auto response =
                qelnet::MakeLocalResponse(qelnet::kStatusCancelled, gotToken ? "" : "ZUA Token Fetching failed.");
            next->DispatchTask(qelnet::BindCompletionForwarder(completion, request.mID, response));
        }
    });
}

std::weak_ptr<CachedZUATokenAuthProcessor> CachedZUATokenAuthProcessor::GetWeakSelf() {
    return std::static_pointer_cast<CachedZUATokenAuthProcessor>(shared_from_this());
}

bool CachedZUATokenAuthProcessor::FetchToken(ZUAAuthTokenCache::TokenFetchedFn inCallback) const {
    qelcore::Result result = kErrorCannotRequestToken;
    if (const auto cache = ZUAAuthTokenCache::GetInstance()) {
        // A host function that throws has declined. The links above this one expect a refusal, not an exception.
        qelcore::config::ExecuteTopLevelFunction([&] {
            result = cache->GetZUAAccessToken(mServiceInfo.mScopes, mServiceInfo.mClientID, mServiceInfo.mClientSecret,
                                              std::move(inCallback), false);
        });
    }
    return qelcore::ResultSucceeded(result);
}

void CachedZUATokenAuthProcessor::SetBearerToken(const ZUAToken& inToken) {
    SetAuthToken(inToken.empty() ? "" : qelnet::kBearerTokenPrefix.ToString().append(inToken),
                 qelnet::kHEADER_AUTHORIZATION);
}

void CachedZUATokenAuthProcessor::Renew(const qelnet::http::AuthToken& inRejected) {
    const auto onAnswer = [weakSelf = GetWeakSelf(), clientID = mServiceInfo.mClientID,
                           inRejected](qelcore::Result inResult, const ZUAToken& inToken) {
        const auto self = weakSelf.lock();
        if (!GotToken(inResult, inToken)) {
            ReportFailedRenewal(clientID);
            if (self) {
                self->AbandonAuthToken(inRejected);
            }
        } else if (self) {
            self->SetBearerToken(inToken);
        }
    };
    if (!FetchToken(onAnswer)) {
        onAnswer(kErrorCannotRequestToken, {});
    }
}

} // namespace qelappsupport::cloudservice

// The head of every service's chain: error recovery that obeys the service's connectivity policy.
#pragma once

#include <qelappsupport/cloudservice/ServiceInfo.h>
#include <qelnet/http/RecoverableErrorProcessor.h>

#include <utility>

namespace qelappsupport::cloudservice {

class ConnectivityErrorProcessor final : public qelnet::http::RecoverableErrorProcessor {
public:
    ConnectivityErrorProcessor(qelnet::http::RequestProcessorPtr inNext, OnConnectivityError inPolicy)
        : RecoverableErrorProcessor({}, std::move(inNext)), mOnConnectivityError(inPolicy) {}

    bool IsRecoverableError(const qelcore::ImmutableString& inMethod, const qelnet::ResponsePtr& inResponse) override {
        if (mOnConnectivityError == OnConnectivityError::kTerminateRequest &&
            qelnet::Response::IsNetworkConnectivityError(inResponse)) {
            return false;
        }
        return RecoverableErrorProcessor::IsRecoverableError(inMethod, inResponse);
    }

private:
    const OnConnectivityError mOnConnectivityError;
};

} // namespace qelappsupport::cloudservice

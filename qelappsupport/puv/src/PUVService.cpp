#include <qelappsupport/puv/PUVService.h>

#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/http/BriefExchanges.h>
#include <qelappsupport/puv/src/DefaultResponseCallback.h>
#include <qelcore/logging/LogAndTrace.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/threads/Parallel.h>
#include <qelnet/Request.h>
#include <qelnet/ServiceURL.h>
#include <qelnet/URL.h>

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace qelappsupport::puv {
namespace {

using qelcore::Result;
using qelcore::UTF8String;
namespace json = qelcore::serialization;

constexpr std::string_view kCategory = "QELAPPSUPPORT.PUV";

const qelcore::config::Setting& GetHostSetting() {
    return cloudservice::ForEnvironment(kProductionHost, kStageHost);
}

json::grammar::object Encode(const AddNotification& inNotification) {
    json::grammar::object object;
    const auto addUnlessEmpty = [&object](std::string_view inName, const auto& inValue) {
        if (!inValue.empty()) {
            json::AddToObject(object, inName, inValue);
        }
    };

    json::AddToObject(object, "user-id", inNotification.mUserIDs);
    json::AddToObject(object, "type", inNotification.mType);
    json::AddToObject(object, "sub-type", inNotification.mSubType);
    json::AddToObject(object, "payload", inNotification.mPayload);
    addUnlessEmpty("zua-org", inNotification.mZUAOrg);
    addUnlessEmpty("metadata", inNotification.mMetadata);
    // The service wants these two beside "metadata", dot and all, not inside it.
    addUnlessEmpty("metadata.expiry-timestamp", inNotification.mExpiryTimestamp);
    addUnlessEmpty("metadata.transient", inNotification.mTransient);
    addUnlessEmpty("source-context", inNotification.mSourceContext);
    addUnlessEmpty("target-device", inNotification.mTargetDevices);
    if (inNotification.mTimestamp != 0) {
        json::AddToObject(object, "timestamp", inNotification.mTimestamp);
    }
    addUnlessEmpty("tracking-system-payload", inNotification.mTrackingSystemPayload);
    return object;
}

} // namespace

void DefaultPUVResponseCallback(const qelnet::RequestID&, const qelnet::ResponsePtr& inResponse) {
    if (!inResponse) {
        return;
    }
    // Readers of the log expect an unsigned number, also for a negative status.
    const auto code = static_cast<std::uint64_t>(inResponse->GetStatusCode());
    const std::string_view body = qelnet::GetBytes(inResponse->GetPayload());
    LogAndTrace(qelcore::logging::LogLevel::kInfo, 6, kCategory, "DefaultPUVResponseCallback",
                {{"Response Code", code}, {"Response Payload", body}});
}

qelcore::classref::InterfaceRef<PUVService>
PUVService::Create(const UTF8String& inClientID, const UTF8String& inClientSecret, const UTF8String& inAppID) {
    const auto service = qelcore::classref::CreateClassRef<PUVService>();
    return qelcore::ResultSucceeded(service->ConfigureService(inClientID, inClientSecret, inAppID)) ? service : nullptr;
}

void* PUVService::GetInterfaceByID(const qelcore::Guid& inID) {
    return inID == kInterfaceID ? this : ServiceBase::GetInterfaceByID(inID);
}

Result PUVService::ConfigureService(const UTF8String& inClientID, const UTF8String& inClientSecret,
                                    const UTF8String& inAppID) {
    const Result result = ConfigureForCachedZUATokenAuthProcessor(
        GetHostSetting().Get(), inClientID, inClientSecret, cloudservice::Scopes{{"openid", "OrvikID"}}, qelnet::URL(),
        cloudservice::OnConnectivityError::kTerminateRequest);
    if (qelcore::ResultSucceeded(result)) {
        mAppID = inAppID;
        // Each request picks its host anew, so the token may go to either, but to no other.
        SetIsServiceOrigin([](const std::string& inOrigin) {
            return qelnet::GetHTTPSOriginOfHost(kProductionHost.Get()) == inOrigin ||
                   qelnet::GetHTTPSOriginOfHost(kStageHost.Get()) == inOrigin;
        });
    }
    return result;
}

Result PUVService::AddNotifications(const AddNotificationVector& inNotifications) const {
    return AddNotifications(inNotifications, DefaultPUVResponseCallback);
}

Result PUVService::AddNotifications(const AddNotificationVector& inNotifications,
                                    const qelnet::CompletionFunction& inCompletion) const {
    const auto url = qelnet::RequireServiceURL(GetHostSetting(), "/puv/v1/notifications");
    if (!url) {
        return cloudservice::kErrorRequestRefused;
    }
    return HttpPost(qelcore::Guid::CreateUnique(), inCompletion, *url,
                    CreatePayloadFromAddNotifications(inNotifications), GetAddNotificationHeaders(),
                    http::kPushExchange.MakeConfiguration(), true);
}

qelnet::Headers PUVService::GetAddNotificationHeaders() const {
    return {{qelnet::kHEADER_ACCEPT, qelnet::kHEADER_CONTENT_TYPE_APPLICATION_JSON},
            {qelnet::kHEADER_CONTENT_TYPE, qelnet::kHEADER_CONTENT_TYPE_APPLICATION_JSON},
            {qelnet::kHEADER_XORVIK_APP_ID, mAppID}};
}

qelnet::Payload PUVService::CreatePayloadFromAddNotifications(const AddNotificationVector& inNotifications) {
    json::grammar::array list(inNotifications.size());
    qelcore::threads::ForEachIndexInBlocks(list.size(), [&](std::size_t inIndex) {
        list[inIndex] = std::make_shared<json::JSONValue>(Encode(inNotifications[inIndex]));
    });

    json::JSONValue batch;
    json::AddToObject(batch, "notification", std::move(list));
    json::JSONValue document;
    json::AddToObject(document, "notifications", std::move(batch));
    return qelcore::allocator::WrapBufferAsRecycledMemory(json::GetJSONUTF8String(document));
}

} // namespace qelappsupport::puv

// The client of the push-notification service. Each call posts one batch with the current user's token:
//
//     if (const auto push = PUVService::Create(clientID, clientSecret, appID)) {
//         push->AddNotifications({{.mUserIDs = {user}, .mType = "render", .mSubType = "done"}});
//     }
#pragma once

#include <qelappsupport/cloudservice/ServiceBase.h>
#include <qelappsupport/puv/AddNotification.h>
#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>

namespace qelappsupport::puv {

// The service's hosts, each with an optional port. GetIsStagingEnvironment picks one anew for every request.
inline constexpr qelcore::config::Setting kProductionHost{"puv.host"};
inline constexpr qelcore::config::Setting kStageHost{"puv.stage_host"};

// Once configured, it may be used from any thread.
class QEL_EXPORT PUVService : public cloudservice::ServiceBase {
public:
    static constexpr qelcore::Guid kInterfaceID{0xd84b592e5705d121, 0x6ccc4a4cf6487a93};

    // A configured client; empty if the client ID or the secret is.
    static qelcore::classref::InterfaceRef<PUVService> Create(const qelcore::UTF8String& inClientID,
                                                              const qelcore::UTF8String& inClientSecret,
                                                              const qelcore::UTF8String& inAppID);

    void* GetInterfaceByID(const qelcore::Guid& inID) override;

    // What Create calls. A second call asserts, changes nothing and gives kErrorConfigurationRefused.
    qelcore::Result ConfigureService(const qelcore::UTF8String& inClientID, const qelcore::UTF8String& inClientSecret,
                                     const qelcore::UTF8String& inAppID);

    // Gives the result of HttpPost; kErrorRequestRefused also if the host is unset. A request that finds no connection
    // is not repeated. The first form only logs and traces the answer, under "QELAPPSUPPORT.PUV".
    qelcore::Result AddNotifications(const AddNotificationVector& inNotifications) const;
    qelcore::Result AddNotifications(const AddNotificationVector& inNotifications,
                                     const qelnet::CompletionFunction& inCompletion) const;

    // The headers, but for the API key and the token, and the body of such a request.
    qelnet::Headers GetAddNotificationHeaders() const;
    static qelnet::Payload CreatePayloadFromAddNotifications(const AddNotificationVector& inNotifications);

private:
    qelcore::ImmutableString mAppID; // written once, before the service is shared
};

} // namespace qelappsupport::puv

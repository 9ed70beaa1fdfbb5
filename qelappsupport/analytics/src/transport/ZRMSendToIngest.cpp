#include <qelappsupport/analytics/ZRMSendToIngest.h>

#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/analytics/src/transport/ConsentGate.h>
#include <qelappsupport/analytics/src/transport/PendingUploads.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/utility/Immortal.h>
#include <qelnet/ServiceURL.h>
#include <qelnet/http/ThrottlingProcessor.h>

#include <fmt/core.h>

namespace qelappsupport::analytics {
namespace {

using namespace qelcore::serialization;

// Well below the network's own limit for one host, so that a backlog waits where an opt-out can still stop it.
constexpr std::size_t kMaxRequestsInFlight = 32;

qelnet::http::RequestProcessorPtr GetConsentedProcessor() {
    static const qelcore::utility::Immortal<qelnet::http::RequestProcessorPtr> sProcessor(
        qelnet::http::ThrottlingWriteProcessor::Create(kMaxRequestsInFlight, GetConsentGate()));
    return *sProcessor;
}

// The service wants this record in every event. It says nothing about the request that carries it.
JSONValue BuildRequestHeadersRecord() {
    JSONValue record;
    for (const char* name : {"connection", "content-length", "content-type", "host", "x-app-name", "x-forwarded-for",
                             "x-forwarded-host", "x-forwarded-port", "x-forwarded-proto", "x-request-id"}) {
        AddToObject(record, name, "");
    }
    AddToObject(record, "user-agent", "qelappsupport-online-0.1.0");
    return record;
}

std::string BuildBody(const ZRMEvent& inEvent, const std::string& inProject) {
    JSONValue event;
    AddToObject(event, "data", inEvent.GetData());
    AddToObject(event, "environment", "prod");
    AddToObject(event, "ingesttype", "porvane");
    AddToObject(event, "project", inProject);
    AddToObject(event, "requestHeaders", BuildRequestHeadersRecord());
    AddToObject(event, "time", GetCurrentLocalTimestamp());

    JSONValue events;
    AppendToArray(events, std::move(event));
    JSONValue root;
    AddToObject(root, "events", std::move(events));
    return GetJSONUTF8String(root);
}

void SendIngestEvent(const ZRMEvent& inEvent, const std::string& inAPIKey, const std::string& inProject,
                     bool inForceOptIn) {
    const bool maySend = inForceOptIn || ZRMUsageLogger::UserOptedIn();
    // The facade forgets the consent when the application terminates, also under an event that is on its way here.
    QEL_ASSERT_AS(maySend || HasReachedAppStateAlready(qelcore::appstatemanager::AppState::kTerminating),
                  "inForceOptIn || qelappsupport::analytics::ZRMUsageLogger::UserOptedIn()",
                  "should not call SendIngestEvent when opted-out");
    if (!maySend) {
        return;
    }
    if (const auto url = qelnet::RequireServiceURL(kIngestionHost, "/ingest")) {
        const qelnet::Headers headers{
            {"x-api-key", inAPIKey}, {"cache-control", "no-cache"}, {"content-type", "application/json"}};
        const auto processor = inForceOptIn ? qelnet::http::GetGlobalRequestProcessor() : GetConsentedProcessor();
        processor->POST(qelcore::Guid::CreateUnique(), TrackUpload(), *url,
                        qelnet::MakePayload(BuildBody(inEvent, inProject)), headers);
    }
}

} // namespace

void EnableSendToIngest(ZRMTransport& ioTransport, const std::string& inAPIKey, const std::string& inProject,
                        bool inForceOptIn) {
    ioTransport.GetUploadingSignal().connect([=](const ZRMEvent& inEvent, const ZRMEventStatus&) {
        SendIngestEvent(inEvent, inAPIKey, inProject, inForceOptIn);
    });
}

std::string BuildIngestKey(const char* inFirstPart, const char* inSecondPart) {
    const bool complete = inFirstPart && *inFirstPart && inSecondPart && *inSecondPart;
    return complete ? fmt::format("{}-mac-{}", inFirstPart, inSecondPart) : "undefined-key";
}

} // namespace qelappsupport::analytics

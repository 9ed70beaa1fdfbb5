#include <qelappsupport/analytics/ZRMSendToIngest.h>

#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/analytics/src/transport/ConsentGate.h>
#include <qelappsupport/analytics/src/transport/PendingUploads.h>
#include <qelappsupport/http/BriefExchanges.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/utility/Immortal.h>
#include <qelnet/Request.h>
#include <qelnet/ServiceURL.h>
#include <qelnet/http/ThrottlingProcessor.h>

#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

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

// Said when the sender starts to drop events, and with their count when one finds room again.
constexpr char kBacklogTrace[] = "qelappsupport.analytics.ZRMSendToIngest";

// What the setting says, or its default if it is no count.
std::size_t GetWaitingUploadLimit() {
    return static_cast<std::size_t>(kWaitingUploadLimit.GetCount());
}

// A service that takes requests and never answers keeps every upload that waits behind them, at some two kilobytes
// each. So the uploads that have not finished are counted, and one beyond the limit is dropped before its body is
// built. It is the newest that goes: that costs the logging thread least, and leaves those that wait as they were.
// Never destroyed; thread-safe.
class Backlog {
public:
    // A place that is held for as long as the result has an owner, or null if none is free.
    std::shared_ptr<void> TryTakePlace() {
        const std::size_t limit = GetWaitingUploadLimit();
        bool isFull = false;
        std::uint64_t dropped = 0;
        {
            const std::lock_guard lock(mMutex);
            isFull = mUnfinished >= kMaxRequestsInFlight + limit;
            if (isFull) {
                dropped = ++mDropped;
            } else {
                ++mUnfinished;
                dropped = std::exchange(mDropped, 0);
            }
        }
        if (isFull) {
            if (dropped == 1) {
                QEL_TRACE(1, kBacklogTrace,
                          fmt::format("Dropping new events, to let at most {} wait to be sent ({})\n", limit,
                                      kWaitingUploadLimit.Key()));
            }
            return nullptr;
        }
        if (dropped > 0) {
            QEL_TRACE(1, kBacklogTrace,
                      fmt::format("Dropped {} new events, to let at most {} wait to be sent ({})\n", dropped, limit,
                                  kWaitingUploadLimit.Key()));
        }
        return std::shared_ptr<Backlog>(this, [](Backlog* ioBacklog) { ioBacklog->FreePlace(); });
    }

private:
    void FreePlace() {
        const std::lock_guard lock(mMutex);
        --mUnfinished;
    }

    std::mutex mMutex;           // Guards the members below. Taken last: nothing is called while it is held.
    std::size_t mUnfinished = 0; // Sent or waiting to be, and not yet completed.
    std::uint64_t mDropped = 0;  // Since the last upload that found a place.
};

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
    const auto url = qelnet::RequireServiceURL(kIngestionHost, "/ingest");
    if (!url) {
        return;
    }
    static qelcore::utility::Immortal<Backlog> sBacklog;
    auto place = sBacklog->TryTakePlace();
    if (!place) {
        return;
    }
    const qelnet::Headers headers{
        {"x-api-key", inAPIKey}, {"cache-control", "no-cache"}, {"content-type", "application/json"}};
    const auto processor = inForceOptIn ? qelnet::http::GetGlobalRequestProcessor() : GetConsentedProcessor();
    processor->POST(
        qelcore::Guid::CreateUnique(),
        [tracked = TrackUpload(), place = std::move(place)](
            const qelnet::RequestID& inID, const qelnet::ResponsePtr& inResponse) { tracked(inID, inResponse); },
        *url, qelnet::MakePayload(BuildBody(inEvent, inProject)), headers,
        http::kEventUploadExchange.MakeConfiguration());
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

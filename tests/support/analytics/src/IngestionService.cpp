/*
 * Stands in for the ingestion host by answering both routes with an empty JSON object and reading
 * events back out of the server's record of requests. Nothing is parsed on arrival: each query
 * parses the recorded bodies anew, so a malformed body throws in the test that asks. The waiting
 * methods repeat such queries as the request count grows.
 */
#include <tests/support/analytics/IngestionService.h>

#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelcore/serialization/JSON.h>

#include <stdexcept>

namespace qeltest {
namespace {

using namespace qelcore::serialization;
using Fields = std::map<std::string, std::string>;

constexpr char kEventsPath[] = "/ingest";
constexpr char kBatchesPath[] = "/ingest/";

grammar::array ReadEventList(const HttpRequest& inRequest) {
    return ExtractPropertyFromObject<grammar::array>(JSONParseOrThrow(inRequest.mBody), "events");
}

IngestedEvent ReadEvent(const HttpRequest& inRequest) {
    // Reads just the first entry of the list; at(0) throws if the list is empty, as data.at does
    // below for a missing path field.
    const auto data = ExtractPropertyFromObject<Fields>(*ReadEventList(inRequest).at(0), "data");
    return {qelappsupport::analytics::ZRMValidator::BuildEventPath(data.at("event.workflow"),
                                                                   data.at("event.subcategory"), data.at("event.type"),
                                                                   data.at("event.subtype")),
            data, inRequest};
}

IngestedBatch ReadBatch(const HttpRequest& inRequest) {
    IngestedBatch batch{{}, inRequest};
    for (const JSONValuePtr& event : ReadEventList(inRequest)) {
        grammar::object envelope = AsObject(*event);
        const auto data = ExtractPropertyFromObject<grammar::object>(envelope, "data");
        // Erased only after data has been extracted. An event {"data":{"event.message":"m"},"k":1}
        // yields the message "m", data that still holds "event.message", and the envelope {"k":1}.
        envelope.erase("data");
        batch.mEvents.push_back({ExtractOptionalProperty<std::string>(data, "event.message"), data, envelope});
    }
    return batch;
}

} // namespace

IngestionService::IngestionService() {
    mServer.On("POST", kEventsPath, HttpReply::Json("{}"));
    mServer.On("POST", kBatchesPath, HttpReply::Json("{}"));
    qelappsupport::analytics::kIngestionHost.Set(mServer.Host());
}

std::vector<IngestedEvent> IngestionService::Events(std::string_view inPathStart) const {
    std::vector<IngestedEvent> events;
    for (const HttpRequest& request : mServer.Requests()) {
        // The whole path is compared, so a batch sent to "/ingest/" is not read as a single event.
        if (request.mPath == kEventsPath) {
            events.push_back(ReadEvent(request));
        }
    }
    std::erase_if(events, [&](const IngestedEvent& inEvent) { return !inEvent.mPath.starts_with(inPathStart); });
    return events;
}

std::vector<IngestedEvent> IngestionService::WaitForEvents(std::string_view inPathStart, std::size_t inCount) const {
    while (true) {
        // The count is taken before the events are read. If it is 3 and a fourth request arrives
        // during the reading, the wait for 4 returns at once and the loop reads again; counting
        // afterwards could miss that event.
        const std::size_t seen = mServer.RequestCount();
        std::vector<IngestedEvent> events = Events(inPathStart);
        if (events.size() >= inCount || !mServer.WaitForRequests(seen + 1)) {
            return events;
        }
    }
}

std::vector<IngestedBatch> IngestionService::Batches() const {
    std::vector<IngestedBatch> batches;
    for (const HttpRequest& request : mServer.Requests()) {
        if (request.mPath == kBatchesPath) {
            batches.push_back(ReadBatch(request));
        }
    }
    return batches;
}

std::vector<BatchedEvent> IngestionService::WaitForBatched(std::string_view inMessage) const {
    // Requests of either route count here, so a round may find no new batch. The list is rebuilt
    // from all batches in each round, which keeps earlier events from appearing twice.
    for (std::size_t awaited = 1; mServer.WaitForRequests(awaited); ++awaited) {
        std::vector<BatchedEvent> events;
        for (const IngestedBatch& batch : Batches()) {
            for (const BatchedEvent& event : batch.mEvents) {
                events.push_back(event);
                if (event.mMessage == inMessage) {
                    return events;
                }
            }
        }
    }
    throw std::runtime_error("No batch held the message " + std::string(inMessage));
}

} // namespace qeltest

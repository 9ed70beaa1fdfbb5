#include <tests/support/analytics/IngestionService.h>

#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelcore/serialization/JSON.h>

namespace qeltest {
namespace {

using namespace qelcore::serialization;
using Fields = std::map<std::string, std::string>;

constexpr char kEventsPath[] = "/ingest";

IngestedEvent ReadEvent(const HttpRequest& inRequest) {
    const auto events = ExtractPropertyFromObject<grammar::array>(JSONParseOrThrow(inRequest.mBody), "events");
    const auto data = ExtractPropertyFromObject<Fields>(*events.at(0), "data");
    return {qelappsupport::analytics::ZRMValidator::BuildEventPath(data.at("event.workflow"),
                                                                   data.at("event.subcategory"), data.at("event.type"),
                                                                   data.at("event.subtype")),
            data, inRequest};
}

} // namespace

IngestionService::IngestionService() {
    mServer.On("POST", kEventsPath, HttpReply::Json("{}"));
    qelappsupport::analytics::kIngestionHost.Set(mServer.Host());
}

std::vector<IngestedEvent> IngestionService::Events(std::string_view inPathStart) const {
    std::vector<IngestedEvent> events;
    for (const HttpRequest& request : mServer.Requests()) {
        if (request.mPath == kEventsPath) {
            events.push_back(ReadEvent(request));
        }
    }
    std::erase_if(events, [&](const IngestedEvent& inEvent) { return !inEvent.mPath.starts_with(inPathStart); });
    return events;
}

std::vector<IngestedEvent> IngestionService::WaitForEvents(std::string_view inPathStart, std::size_t inCount) const {
    while (true) {
        const std::size_t seen = mServer.RequestCount();
        std::vector<IngestedEvent> events = Events(inPathStart);
        if (events.size() >= inCount || !mServer.WaitForRequests(seen + 1)) {
            return events;
        }
    }
}

} // namespace qeltest

// The analytics ingestion service on loopback, over TLS. It accepts single events at "/ingest", and batches of
// log records at "/ingest/". Thread-safe.
#pragma once

#include <qelcore/serialization/JSON.h>
#include <tests/support/LoopbackServer.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qeltest {

struct IngestedEvent {
    std::string mPath; // "workflow|subcategory|type|subtype"
    std::map<std::string, std::string> mData;
    HttpRequest mRequest;
};

struct BatchedEvent {
    std::string mMessage; // "event.message"; empty if there is none.
    qelcore::serialization::grammar::object mData;
    qelcore::serialization::grammar::object mEnvelope; // The rest of the event.
};

struct IngestedBatch {
    std::vector<BatchedEvent> mEvents;
    HttpRequest mRequest;
};

class IngestionService {
public:
    // Points this process's setting for the ingestion host here. A child process needs Server().Host() in its own.
    IngestionService();

    // To hold requests, to count them, or to add routes.
    LoopbackServer& Server() { return mServer; }

    // The events so far whose path begins with the text, in order of arrival, which need not be that of logging.
    // Throws for a request that is no event.
    std::vector<IngestedEvent> Events(std::string_view inPathStart = {}) const;

    // Waits until there are that many, and returns them all; fewer if patience ran out.
    std::vector<IngestedEvent> WaitForEvents(std::string_view inPathStart, std::size_t inCount = 1) const;

    // The batches so far, in order of arrival.
    std::vector<IngestedBatch> Batches() const;

    // Waits for a batched event with this message, and returns all up to and including the first such, in order. Throws
    // if none comes.
    std::vector<BatchedEvent> WaitForBatched(std::string_view inMessage) const;

private:
    LoopbackServer mServer;
};

} // namespace qeltest

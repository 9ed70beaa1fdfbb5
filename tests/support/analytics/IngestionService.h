// The analytics ingestion service on loopback, over TLS. It accepts single events at "/ingest". Thread-safe.
#pragma once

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

private:
    LoopbackServer mServer;
};

} // namespace qeltest

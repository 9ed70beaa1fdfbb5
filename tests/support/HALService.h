// A cloud service on loopback whose entry document is HAL:
//
//     GET  /api/v1                  the links "self", "quota" and the templated "transcriptions"
//     GET  /api/v1/transcriptions   {"transcriptions":["interview","voice-over"]}
//     GET  /api/v1/quota            {"remaining":42}
//     any  /echo/...                the method, the path and the request's body, with a blank between them
#pragma once

#include <tests/support/TokenProtectedService.h>

#include <string>

namespace qeltest {

class HALService : public TokenProtectedService {
public:
    explicit HALService(const LoopbackServer::Options& inOptions = {});

    std::string EntryUrl() const { return Server().Url("/api/v1"); }
};

} // namespace qeltest

/*
 * Serves a small HAL API whose entry point links to a quota and a list of transcriptions, plus a
 * route that echoes requests. The constructor registers every route through OnAuthorized.
 */
#include <tests/support/HALService.h>

#include <fmt/core.h>

namespace qeltest {

HALService::HALService(const LoopbackServer::Options& inOptions) : TokenProtectedService(inOptions) {
    // The inner lambda keeps its own copy of the reply, so it outlives this constructor and each
    // request gets a fresh one.
    const auto serve = [this](const std::string& inPath, const HttpReply& inReply) {
        OnAuthorized("GET", inPath, [inReply](const HttpRequest&) { return inReply; });
    };

    // Doubled braces are fmt's escapes: {{?page,size}} is sent as the URI template {?page,size},
    // while {0} becomes the entry URL.
    constexpr std::string_view kEntry = R"({{"_links": {{
        "self": {{"href": "{0}"}},
        "quota": {{"href": "{0}/quota"}},
        "transcriptions": {{"href": "{0}/transcriptions{{?page,size}}", "templated": true}}
    }}}})";
    serve("/api/v1", {200, fmt::format(kEntry, EntryUrl()), {{"Content-Type", "application/hal+json; charset=utf-8"}}});
    serve("/api/v1/transcriptions", HttpReply::Json(R"({"transcriptions":["interview","voice-over"]})"));
    serve("/api/v1/quota", HttpReply::Json(R"({"remaining":42})"));

    OnAuthorized("*", "/echo/*", [](const HttpRequest& inRequest) {
        return HttpReply{200, fmt::format("{} {} {}", inRequest.mMethod, inRequest.mPath, inRequest.mBody)};
    });
}

} // namespace qeltest

/*
 * Serves the tracking flag from a single route whose handler owns a copy of the current reply,
 * which the constructor sets before it publishes the host.
 */
#include <tests/support/analytics/UserTrackingService.h>

#include <qelappsupport/analytics/UserTracking.h>

#include <utility>

namespace qeltest {

UserTrackingService::UserTrackingService() {
    Answer(HttpReply::Json(R"({"tracking_flag":"PII"})"));
    qelappsupport::analytics::kUserTrackingHost.Set(mServer.Host());
}

void UserTrackingService::Answer(HttpReply inReply) {
    mServer.On("GET", "/fetch_user_tracking_flag", [reply = std::move(inReply)](const HttpRequest& inRequest) {
        // A missing Access-Token header and an empty one both get the 401.
        return inRequest.Header("Access-Token").value_or("").empty() ? HttpReply{401} : reply;
    });
}

} // namespace qeltest

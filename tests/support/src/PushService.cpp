/*
 * Accepts batches of push notifications over HTTP and keeps each one as JSON text for a test to
 * read.
 */
#include <tests/support/PushService.h>

#include <qelcore/serialization/JSON.h>

#include <fmt/core.h>

#include <mutex>
#include <optional>

namespace qeltest {
namespace {

namespace json = qelcore::serialization;

// Expects {"notifications":{"notification":[...]}}. Bad JSON or a missing key throws inside and
// comes out as nullopt, which the handler turns into a refusal.
std::optional<json::grammar::array> ReadBatch(std::string_view inBody) {
    try {
        const json::JSONValue document = json::JSONParseOrThrow(inBody);
        return json::AsArray(*json::AsObject(*json::AsObject(document).at("notifications")).at("notification"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

struct PushService::Inbox {
    std::mutex mMutex; // Guards mNotifications.
    std::vector<std::string> mNotifications;
};

PushService::PushService(const LoopbackServer::Options& inOptions)
    : TokenProtectedService(inOptions), mInbox(std::make_shared<Inbox>()) {
    // The handler holds its own share of the inbox, because members are destroyed before the base
    // class that serves the requests.
    OnAuthorized("POST", "/puv/v1/notifications", [inbox = mInbox](const HttpRequest& inRequest) {
        const auto batch = ReadBatch(inRequest.mBody);
        if (!batch || !inRequest.Header("X-Api-Key")) {
            return HttpReply::Refusal("bad_request");
        }
        // One lock covers the whole batch, so Notifications never sees part of one.
        const std::lock_guard lock(inbox->mMutex);
        for (const json::JSONValuePtr& notification : *batch) {
            inbox->mNotifications.push_back(json::GetJSONUTF8String(*notification));
        }
        return HttpReply::Json(fmt::format(R"({{"accepted":{}}})", batch->size()));
    });
}

std::vector<std::string> PushService::Notifications() const {
    const std::lock_guard lock(mInbox->mMutex);
    return mInbox->mNotifications;
}

} // namespace qeltest

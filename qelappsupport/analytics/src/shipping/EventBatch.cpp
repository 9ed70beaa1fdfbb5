/*
 * Turns a batch of queued messages and one copy of the settings into the POST request for the
 * ingestion host. BuildBatchRequest settles the URL first, so nothing is serialized when there is
 * no host, and then has BuildBody write the JSON. The fields that all events share are worked out
 * once for a batch and copied into each message. The batch is taken by value and used up, since
 * the data of each message is moved into the body.
 */
#include <qelappsupport/analytics/src/shipping/EventBatch.h>

#include <qelappsupport/analytics/SplunkLogger.h>
#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/http/BriefExchanges.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/utility/SystemInfo.h>
#include <qelnet/Request.h>
#include <qelnet/ServiceURL.h>

#include <boost/date_time/posix_time/time_formatters.hpp>

#include <utility>

namespace qelappsupport::analytics {
namespace {

using namespace qelcore::serialization;
namespace config = qelcore::config;

// "2021-03-04T05:06:07.123Z"; a whole second has no fraction.
std::string FormatTime(const boost::posix_time::ptime& inTime) {
    std::string text = boost::posix_time::to_iso_extended_string(inTime);
    if (const std::size_t point = text.rfind('.'); point != std::string::npos) {
        // sizeof counts the terminating zero, so this is 4: the point and three digits stay.
        // "07.123456" becomes "07.123"; the rest is cut off, not rounded, so ".999999" gives
        // ".999".
        text.resize(point + sizeof("123"));
    }
    return text + 'Z';
}

// Gives "release+stable", for instance, or "release+betaprime+automation" for a beta prime build
// under automation.
std::string DescribeBuild() {
    return std::string("release+") + (config::IsBetaPrime() ? "betaprime" : "stable") +
           (config::IsRunningInAutomationEnvironment() ? "+automation" : "");
}

// What every event of a batch says about the application and its user.
grammar::object BuildCommonData(const SplunkLoggerSettings& inSettings) {
    grammar::object data;
    AddToObject(data, "event.category", inSettings.mIsHeadless ? "PROCESS" : "DESKTOP");
    AddToObject(data, "event.build", DescribeBuild());
    AddToObject(data, "source.name", config::GetClientName());
    AddToObject(data, "source.os_version", qelcore::utility::GetOSVersionString());
    AddToObject(data, "source.platform", config::GetClientPlatform());
    AddToObject(data, "source.version", qelcore::versioninfo::GetAppFullVersionString());

    // Empty values are left out rather than sent as empty texts. ConfigureSplunkLoggerForUser
    // passes an empty email and name unless internal features are allowed, and then neither key
    // appears in the events.
    const std::pair<std::string_view, std::string_view> identity[] = {
        {"event.user_guid", inSettings.mUserGUID},
        {"event.session_guid", inSettings.mSessionGUID},
        {"qel.user_email", inSettings.mUserEmail},
        {"qel.user_name", inSettings.mUserName},
    };
    for (const auto& [key, text] : identity) {
        if (!text.empty()) {
            AddToObject(data, key, text);
        }
    }
    return data;
}

std::string BuildBody(EventBatch inBatch, const SplunkLoggerSettings& inSettings) {
    const grammar::object commonData = BuildCommonData(inSettings);
    grammar::array events;
    for (QueuedMessage& message : inBatch) {
        // The shared fields are copied, since the next message needs them too. They win over the
        // message's own: if it already holds "source.name", that value is replaced.
        for (const auto& [key, value] : commonData) {
            message.mData.insert_or_assign(key, value);
        }
        grammar::object event;
        AddToObject(event, "project", inSettings.mProjectID);
        // The same flag picks the host in BuildBatchRequest, so the label and the destination
        // agree.
        AddToObject(event, "environment", inSettings.mIsStage ? "stage" : "prod");
        AddToObject(event, "time", FormatTime(message.mTime));
        AddToObject(event, "ingesttype", "porvane");
        AddToObject(event, "data", std::move(message.mData));
        AppendToArray(events, std::move(event));
    }
    JSONValue root;
    AddToObject(root, "events", std::move(events));
    return GetJSONUTF8String(root);
}

} // namespace

std::optional<qelnet::Request> BuildBatchRequest(EventBatch inBatch, const SplunkLoggerSettings& inSettings) {
    const auto url = qelnet::RequireServiceURL(inSettings.mIsStage ? kIngestionStageHost : kIngestionHost, "/ingest/");
    if (!url) {
        return std::nullopt;
    }
    qelnet::Request request{
        .mID = qelcore::Guid::CreateUnique(),
        .mMethod = qelnet::Method::kPost,
        .mURL = *url,
        .mHeaders = {{qelnet::kHEADER_XAPI_KEY, inSettings.mProjectID},
                     {qelnet::kHEADER_CONTENT_TYPE, "application/json; charset=UTF-8"}},
        .mBody = qelcore::allocator::WrapBufferAsRecycledMemory(BuildBody(std::move(inBatch), inSettings)),
        .mConfiguration = http::kLogBatchExchange.MakeConfiguration(),
    };
    // ConfigureSplunkLoggerForUser passes an empty authorization. Such a request goes without this
    // header and carries only the project ID, as its API key.
    if (!inSettings.mAuthorization.empty()) {
        request.mHeaders.emplace("Authorization", inSettings.mAuthorization);
    }
    return request;
}

} // namespace qelappsupport::analytics

/*
 * Imitates the web interface of a media library: search, member profile, licensing and download. A
 * client takes an ID from a search, buys it through License, follows the URL in that reply to
 * Download, and is redirected from there to a separate file server. The constructor stocks one
 * Shop from the given assets, and the route handlers share it, so that Download hands out what
 * License has sold. These four routes need authorization and an X-Api-Key header; the file
 * handlers check neither. Finally the constructor points the settings at this server.
 */
#include <tests/support/MediaService.h>

#include <qelcore/config/Settings.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/string/Numbers.h>
#include <tests/support/RangedFile.h>

#include <fmt/core.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace qeltest {
namespace {

namespace json = qelcore::serialization;

constexpr std::string_view kDownloadPath = "/Rest/Libraries/Download/";

std::string FilePath(int inID) {
    return fmt::format("/files/{}", inID);
}

} // namespace

class MediaService::Shop {
public:
    struct Article {
        int mID = 0;
        std::string mTitle;
        std::size_t mSize = 0;
        std::string mDownloadURL;
        std::string mFileURL;
    };

    // Only before the first request.
    void Stock(const Article& inArticle) { mArticles.emplace(std::to_string(inArticle.mID), inArticle); }

    HttpReply Search(const HttpRequest& inRequest) {
        using qelcore::string::ReadLeadingInteger;
        const std::string words = inRequest.Query("search_parameters[words]").value_or("");
        const int offset = ReadLeadingInteger(inRequest.Query("search_parameters[offset]").value_or(""));
        const int limit = ReadLeadingInteger(inRequest.Query("search_parameters[limit]").value_or(""));

        int matches = 0;
        json::grammar::array files;
        // The keys are strings, so results come in text order: 10 stands before 9.
        for (const auto& [id, article] : mArticles) {
            if (article.mTitle.find(words) == std::string::npos) {
                continue;
            }
            // The count goes on past the page, because nb_results reports every match. With 7
            // matches, offset 2 and limit 3, it skips numbers 0 and 1, lists 2 to 4 and reports 7.
            if (matches++ >= offset && std::ssize(files) < limit) {
                json::JSONValue file;
                json::AddToObject(file, "id", article.mID);
                json::AddToObject(file, "pixmere_id", "px-" + id);
                json::AddToObject(file, "title", article.mTitle);
                json::AddToObject(file, "size_bytes", article.mSize);
                json::AppendToArray(files, file);
            }
        }
        return HttpReply::Json(
            fmt::format(R"({{"nb_results":{},"files":{}}})", matches, json::GetJSONUTF8String(files)));
    }

    // The quota is a constant, which sales do not lower.
    HttpReply Profile(const HttpRequest& inRequest) {
        const bool isForSale = mArticles.contains(inRequest.Query("content_id").value_or(""));
        return HttpReply::Json(fmt::format(
            R"({{"available_entitlement":{{"quota":10}},"purchase_options":{{"state":"{}","message":"{}"}}}})",
            isForSale ? "possible" : "not_possible", isForSale ? "One credit" : "Not for sale"));
    }

    HttpReply License(const HttpRequest& inRequest) {
        const auto entry = mArticles.find(inRequest.Query("content_id").value_or(""));
        if (entry == mArticles.end()) {
            // An unknown ID gets an empty contents object, not a refusal.
            return HttpReply::Json(R"({"contents":{}})");
        }
        const auto& [id, article] = *entry;
        const std::lock_guard lock(mMutex);
        // Selling the same article again changes nothing, as mSold is a set.
        mSold.insert(id);
        // The license comes from the client, so it goes through the JSON writer, which also has to
        // supply the quotes that the format leaves out.
        return HttpReply::Json(fmt::format(
            R"({{"contents":{{"{0}":{{"content_id":"{0}","size":"Original","purchase_details":{{"state":"purchased",)"
            R"("license":{1},"url":"{2}","content_type":"video/mp4","width":1920,"height":1080}}}}}}}})",
            id, json::GetJSONUTF8String(inRequest.Query("license").value_or("Standard")), article.mDownloadURL));
    }

    HttpReply Download(const HttpRequest& inRequest) {
        const std::string rest = inRequest.mPath.substr(kDownloadPath.size());
        // "/Rest/Libraries/Download/42/1" leaves "42/1" and then "42". The route's pattern ensures
        // the prefix, without which substr could throw.
        const std::string id = rest.substr(0, rest.rfind("/1"));
        const std::lock_guard lock(mMutex);
        // The lookup cannot throw, because License puts only IDs of stocked articles in mSold.
        return mSold.contains(id) ? HttpReply::Redirect(mArticles.at(id).mFileURL)
                                  : HttpReply::Refusal("not_licensed", 403);
    }

private:
    std::map<std::string, Article> mArticles; // By ID.

    std::mutex mMutex; // Guards mSold.
    std::set<std::string> mSold;
};

MediaService::MediaService(std::vector<Asset> inAssets, Environment inEnvironment) : TokenProtectedService({}) {
    const auto shop = std::make_shared<Shop>();
    for (Asset& asset : inAssets) {
        // Reads the size before the content is moved into the RangedFile below.
        shop->Stock({asset.mID, asset.mTitle, asset.mContent.size(),
                     Server().Url(fmt::format("{}{}/1", kDownloadPath, asset.mID)), FileUrl(asset.mID)});
        // Shared, so that a request costs no copy of the whole file.
        mFileServer.On("GET", FilePath(asset.mID),
                       [file = std::make_shared<RangedFile>(RangedFile{std::move(asset.mContent)})](
                           const HttpRequest& inRequest) { return (*file)(inRequest); });
    }

    const std::pair<std::string, HttpReply (Shop::*)(const HttpRequest&)> routes[] = {
        {"/Rest/Media/1/Search/Files", &Shop::Search},
        {"/Rest/Libraries/1/Member/Profile", &Shop::Profile},
        {"/Rest/Libraries/1/Content/License", &Shop::License},
        {fmt::format("{}*", kDownloadPath), &Shop::Download},
    };
    for (const auto& route : routes) {
        // Each handler owns a share of the shop, which thus outlives this constructor. Only the
        // presence of the header matters here, not its value.
        OnAuthorized("GET", route.first, [shop, answer = route.second](const HttpRequest& inRequest) {
            return inRequest.Header("X-Api-Key") ? std::invoke(answer, shop, inRequest)
                                                 : HttpReply::Refusal("no_api_key");
        });
    }

    // For the stage environment the keys become pixmere.stage_api_host and
    // pixmere.stage_download_host. Both hold a host and port without a scheme.
    const std::string prefix = inEnvironment == Environment::kStage ? "pixmere.stage_" : "pixmere.";
    mSettings = {{prefix + "api_host", Server().Host()}, {prefix + "download_host", Server().Host()}};
    for (const auto& [key, value] : mSettings) {
        qelcore::config::Settings::Set(key, value);
    }
}

std::string MediaService::FileUrl(int inID) const {
    return mFileServer.Url(FilePath(inID));
}

} // namespace qeltest

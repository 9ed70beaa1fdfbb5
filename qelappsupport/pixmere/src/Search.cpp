#include <qelappsupport/pixmere/Search.h>

#include <qelappsupport/pixmere/src/Answers.h>
#include <qelappsupport/pixmere/src/Requests.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/logging/LogAndTrace.h>
#include <qelnet/Network.h>

#include <fmt/core.h>

#include <initializer_list>
#include <source_location>

namespace qelappsupport::pixmere::search {
namespace {

using qelcore::UTF8String;
using qelcore::string::UTF16to8;

constexpr std::string_view kCategory = "qelappsupport.pixmere.search";
constexpr int kTraceFailed = 4;
constexpr int kTraceNotStarted = 5;

// The most files that the service sends in one answer, which a search keeps when its limit sets no bound.
constexpr std::size_t kLargestPage = 2500;

constexpr Term kFixedColumns[] = {kResultColumn_NumberOfResults, kResultColumn_ContentID, kResultColumn_PixmereID,
                                  kResultColumn_Title};

// The arguments of a search, kept while it waits for its token.
struct Query {
    qelcore::UTF16StringVec mWords;
    QueryKeyValuePairs mPairs;
    ResultColumns mColumns;
    ClientPixmereConnectionPtr mConnection;
    int mOffset = 0;
    int mLimit = 0;
};

UTF8String JoinWords(const qelcore::UTF16StringVec& inWords) {
    UTF8String text;
    for (const qelcore::UTF16String& keyword : inWords) {
        QEL_ASSERT(!keyword.empty(), "Search keyword empty!");
        if (!keyword.empty()) {
            text.append(text.empty() ? "" : " ").append(UTF16to8(keyword));
        }
    }
    return text;
}

qelnet::URL CreateSearchURL(const Query& inQuery) {
    QueryKeyValuePairs pairs{
        {kSearchParameter_Locale, UTF16to8(qelcore::Locale::ApplicationLanguage())},
        {kSearchParameter_Limit, std::to_string(inQuery.mLimit)},
        {kSearchParameter_Offset, std::to_string(inQuery.mOffset)},
    };
    pairs.insert(pairs.end(), inQuery.mPairs.begin(), inQuery.mPairs.end());

    if (const UTF8String words = JoinWords(inQuery.mWords); !words.empty()) {
        pairs.emplace_back(kSearchParameter_SearchWords, words);
    } else {
        const ClientPixmereConnection& connection = *inQuery.mConnection;
        pairs.emplace_back(kSearchParameter_Product,
                           connection.mProduct.ToString() + '/' + UTF16to8(qelcore::config::GetClientVersion()));
        pairs.emplace_back(kSearchParameter_GalleryID,
                           ForEnvironment(connection.mGalleryID, connection.mGalleryIDStage));
    }

    for (const Term& column : kFixedColumns) {
        pairs.emplace_back(kSearchParameter_Result_Columns, column);
    }
    for (const UTF8String& column : inQuery.mColumns) {
        pairs.emplace_back(kSearchParameter_Result_Columns, column);
    }
    return BuildURL(ForEnvironment(kSearchUrlString, kSearchUrlString_Stage), BuildQueryString(pairs));
}

void ReportFailure(std::string_view inMessage, qelcore::logging::LogDetails inDetails,
                   std::source_location inWhere = std::source_location::current()) {
    LogAndTrace(qelcore::logging::LogLevel::kWarning, kTraceFailed, kCategory, inMessage, inDetails, inWhere);
}

// A search keeps the files that it asked for: the others of a longer list are checked as JSON, but never read.
Error ReadAnswer(const qelnet::URL& inURL, const qelnet::Response& inResponse, int inLimit, Results& outResults) {
    // An answer cut at its limit has failed too, whatever its status; httpLibCode then says why.
    if (inResponse.GetStatusCode() != 200 || !inResponse.HasSuccessStatus()) {
        ReportFailure("Pixmere search HTTP GET failed",
                      {{"url", inURL},
                       {"requestID", inResponse.GetHeader(qelnet::kHEADER_XREQUEST_ID)},
                       {"duration", static_cast<double>(inResponse.GetDurationInMS()) / 1000.0},
                       {"httpStatusCode", static_cast<std::uint64_t>(inResponse.GetStatusCode())},
                       {"httpLibCode", static_cast<std::int64_t>(inResponse.GetError())},
                       {"payload", inResponse.GetShortenedPayloadAsUTF8String()}});
        return Error::kRequestFailed;
    }

    const UTF8String body = inResponse.GetPayloadAsUTF8String();
    try {
        outResults = ReadSearchAnswer(body, inLimit > 0 ? static_cast<std::size_t>(inLimit) : kLargestPage);
        return Error::kNone;
    } catch (const std::exception& exception) {
        ReportFailure("Pixmere search results failed to parse",
                      {{"exception", exception.what()}, {"url", inURL}, {"json", body}});
    } catch (...) {
        ReportFailure("Pixmere search results failed to parse with unknown exception",
                      {{"url", inURL}, {"json", body}});
    }
    return Error::kUnreadableAnswer;
}

void SearchComplete(const qelnet::URL& inURL, const qelnet::Response& inResponse, int inLimit,
                    const PixmereSearchCallbackPtr& inCallback) {
    if (!IsListening(inCallback)) {
        return;
    }
    Results results;
    const Error error = ReadAnswer(inURL, inResponse, inLimit, results);
    results.mRequestURL = inURL;
    Notify(inCallback, error, results);
}

void SendSearch(const Query& inQuery, const UTF8String& inAccessToken, const PixmereSearchCallbackPtr& inCallback) {
    if (inAccessToken.empty()) {
        QEL_TRACE(kTraceNotStarted, kCategory, "Search failed to fetch an access token\n");
        Notify(inCallback, Error::kNoAccessToken, Results());
        return;
    }
    const qelnet::URL url = UpdateURLAuthority(inQuery.mConnection, CreateSearchURL(inQuery));
    const auto completion = [url, limit = inQuery.mLimit, inCallback](const qelnet::RequestID&,
                                                                      const qelnet::ResponsePtr& inResponse) {
        SearchComplete(url, *inResponse, limit, inCallback);
    };
    if (!qelnet::GET(qelcore::Guid::CreateUnique(), completion, url,
                     BuildRequestHeaders(*inQuery.mConnection, inAccessToken))) {
        QEL_TRACE(kTraceNotStarted, kCategory, fmt::format("SearchFiles HTTP GET failed to start {}\n", url.View()));
        Notify(inCallback, Error::kRequestNotStarted, Results());
    }
}

} // namespace

void Search(const qelcore::UTF16StringVec& inSearchWords, const QueryKeyValuePairs& inQueryPairs,
            const ResultColumns& inResultColumns, const ClientPixmereConnectionPtr& inConnection, int inOffset,
            int inLimit, const PixmereSearchCallbackPtr& inCallback) {
    Query query{inSearchWords, inQueryPairs, inResultColumns, inConnection, inOffset, inLimit};
    auto send = [query = std::move(query), inCallback](const UTF8String& inAccessToken) {
        SendSearch(query, inAccessToken, inCallback);
    };
    if (!GetPixmereAccessToken(inConnection, std::move(send))) {
        QEL_TRACE(kTraceNotStarted, kCategory, "Search failed to start request for access token\n");
        Notify(inCallback, Error::kNoAccessToken, Results());
    }
}

} // namespace qelappsupport::pixmere::search

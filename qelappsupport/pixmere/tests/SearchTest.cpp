/*
 * Runs searches against a loopback media service and checks both ends of the trip: the URL and
 * credentials that the service receives, and the error, results, trace lines, log records and
 * assertions that come back. Helpers turn typed files into the service's JSON, the server is set
 * to answer with that text, and the tests compare what the client read with what went in. A search
 * ends in a completion, so a test must set the answer before it searches and must wait for that
 * completion before it looks at any recorder. Other tests measure how far peak memory rises on
 * hostile shapes of JSON, and the last ones cover the connection's authority and token wait.
 */
#include <qelappsupport/pixmere/Search.h>

#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/pixmere/tests/PixmereFixture.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelnet/Request.h>
#include <tests/support/ManualClock.h>
#include <tests/support/PeakMemory.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <ostream>

namespace qelappsupport::pixmere::search {
namespace {

using namespace std::chrono_literals;
using qeltest::HttpReply;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Names both the trace category that the tests record and the category that a failed search's log
// record must carry.
constexpr std::string_view kCategory = "qelappsupport.pixmere.search";
// A search asks for these columns even when the host names none. The host's own columns follow
// them, so one that is already here, such as title, is sent twice.
constexpr std::string_view kFixedColumns =
    "result_columns[]=nb_results&result_columns[]=id&result_columns[]=pixmere_id&result_columns[]=title";

using SearchCalls = Calls<Error, const Results&>;

using Field = std::pair<std::string_view, std::string>;

// Each member of a file under its column, as JSON text: the service's form of it, and what a test compares.
std::vector<Field> Fields(const Result& inFile) {
    // Puts quotes around the text but escapes nothing, so a value with a double quote or a
    // backslash would break the JSON. That is why RealFile writes its HTML tag with single quotes.
    const auto text = [](std::string_view inText) { return fmt::format(R"("{}")", inText); };
    // Puts a comma before an element once something has been joined. This works because a rendered
    // element is never empty: even an empty text is a pair of quotes. Moods calm3 and warm give
    // ["calm3","warm"].
    const auto list = [](const auto& inElements, auto inRender) {
        std::string joined;
        for (const auto& element : inElements) {
            joined += (joined.empty() ? "" : ",") + inRender(element);
        }
        return "[" + joined + "]";
    };
    // For a float, fmt writes the shortest text that reads back as the same value, so a duration
    // of 180.5 survives the trip through JSON and compares equal.
    const auto number = [](auto inValue) { return fmt::format("{}", inValue); };
    const auto flag = [](bool inValue) { return std::string(inValue ? "true" : "false"); };
    // Two lists compare equal only if they match position by position, which holds for equal files
    // because both sides come from this one table. A member left out here is neither sent by
    // RealAnswer nor compared, so a new column needs a row.
    return {
        {kResultColumn_ContentID, number(inFile.mContentID)},
        {kResultColumn_PixmereID, text(inFile.mPixmereID)},
        {kResultColumn_Title, text(inFile.mTitle)},
        {kResultColumn_Description, text(inFile.mDescription)},
        {kResultColumn_CreatorName, text(inFile.mCreatorName)},
        {kResultColumn_Keywords,
         list(inFile.mKeywords,
              [](const ResultKeyword& inKeyword) { return R"({"name":")" + inKeyword.mName + "\"}"; })},
        {kResultColumn_Width, number(inFile.mWidth)},
        {kResultColumn_Height, number(inFile.mHeight)},
        {kResultColumn_ThumbnailURL, text(inFile.mThumbnailURL)},
        {kResultColumn_ThumbnailURL_240, text(inFile.mThumbnailURL240)},
        {kResultColumn_ThumbnailHTMLTag, text(inFile.mThumbnailHTMLTag)},
        {kResultColumn_ThumbnailWidth, number(inFile.mThumbnailWidth)},
        {kResultColumn_ThumbnailHeight, number(inFile.mThumbnailHeight)},
        {kResultColumn_VideoPreviewURL, text(inFile.mVideoPreviewURL)},
        {kResultColumn_PremiumLevelID, number(inFile.mPremiumLevelID)},
        {kResultColumn_SizeBytes, number(inFile.mSizeBytes)},
        {kResultColumn_KelvoMetadataURL, text(inFile.mKelvoMetadataURL)},
        {kResultColumn_IsLicensed, text(inFile.mIsLicensed)},
        {kResultColumn_TemplateCategories,
         list(inFile.mTemplateCategories, [](TemplateCategory inID) { return std::to_string(std::int32_t(inID)); })},
        {kResultColumn_Duration, number(inFile.mDuration)},
        {kResultColumn_Tempo, number(inFile.mTempo)},
        {kResultColumn_Moods, list(inFile.mMoods, text)},
        {kResultColumn_Genres, list(inFile.mGenres, text)},
        {kResultColumn_SubGenres, list(inFile.mSubGenres, text)},
        {kResultColumn_IsInstrumental, flag(inFile.mIsInstrumental)},
        {kResultColumn_RequiresPerformanceRoyalties, flag(inFile.mRequiresPerformanceRoyalties)},
        {kResultColumn_ReleaseDate, text(inFile.mReleaseDate)},
        {kResultColumn_Artist, text(inFile.mArtist)},
        {kResultColumn_ArtistHash, text(inFile.mArtistHash)},
        {kResultColumn_Album, text(inFile.mAlbum)},
        {kResultColumn_ContentType, text(inFile.mContentType)},
        {kResultColumn_CreatorID, number(inFile.mCreatorID)},
        {kResultColumn_AudioPreviewURL, text(inFile.mAudioPreviewURL)},
        {kResultColumn_WaveformJSONURL_500, text(inFile.mWaveformJSONURL500)},
        {kResultColumn_WaveformJSONURL_1000, text(inFile.mWaveformJSONURL1000)},
        {kResultColumn_WaveformJSONURL_1500, text(inFile.mWaveformJSONURL1500)},
        {kResultColumn_AudioBitrate, number(inFile.mAudioBitrate)},
        {kResultColumn_AudioChannels, number(inFile.mAudioChannels)},
        {kResultColumn_AudioCodec, text(inFile.mAudioCodec)},
        {kResultColumn_AudioSampleRate, number(inFile.mAudioSampleRate)},
        {kResultColumn_AudioPreviewSampleRate, number(inFile.mAudioPreviewSampleRate)},
    };
}

// A file of a real answer, every column filled and of about its real length, its values drawn from its index. Short
// keywords are plain words of three letters, the densest list that a real answer holds.
Result RealFile(int inIndex, int inKeywords = 15, bool inShortKeywords = false) {
    // Goes into most texts and all the URLs of the file, so that a result read into the wrong
    // place of the list differs from the one expected there.
    const std::string n = std::to_string(inIndex);
    const std::string url = "https://media.example/assets/" + n + "/";
    Result file;
    file.mContentID = 400'000'000 + inIndex;
    file.mPixmereID = qelcore::ImmutableString("px-" + n);
    file.mTitle = "Harbour at dusk, seen from the old lighthouse, number " + n;
    file.mDescription = "Fishing boats come home past the breakwater while the lamps of the quay come on. " + n;
    file.mCreatorName = "Creator " + n;
    constexpr const char* kKeywords[] = {"harbour",    "dusk",    "boats", "sea",   "lighthouse",
                                         "quay",       "evening", "water", "coast", "calm",
                                         "reflection", "lamp",    "port",  "sky",   "blue"};
    // These repeat from the sixth keyword on and leave out the file's index, unlike the long ones,
    // which stay distinct within a file.
    constexpr const char* kShortKeywords[] = {"sea", "sky", "sun", "bay", "fog"};
    for (int keyword = 0; keyword < inKeywords; ++keyword) {
        // The long form adds the file's index to the word and, once the fifteen words are used up,
        // the keyword's own number too. In file 3, keyword 0 is "harbour3" and keyword 15 is
        // "harbour315".
        file.mKeywords.push_back({inShortKeywords ? kShortKeywords[keyword % std::ssize(kShortKeywords)]
                                                  : kKeywords[keyword % std::ssize(kKeywords)] + n +
                                                        (keyword < 15 ? "" : std::to_string(keyword))});
    }
    file.mWidth = 6000 + inIndex;
    file.mHeight = 4000 + inIndex;
    file.mThumbnailURL = url + "thumbnail_500.jpg";
    file.mThumbnailURL240 = url + "thumbnail_240.jpg";
    file.mThumbnailHTMLTag = "<img src='" + url + "thumbnail_500.jpg' alt='Harbour at dusk'>";
    file.mThumbnailWidth = 500;
    file.mThumbnailHeight = 333;
    file.mVideoPreviewURL = url + "preview.mp4";
    file.mPremiumLevelID = inIndex % 4;
    // Too large for a signed 32-bit integer, which ends at 2,147,483,647, so a size that was
    // narrowed on its way would not compare equal.
    file.mSizeBytes = 3'000'000'000 + inIndex;
    file.mKelvoMetadataURL = url + "metadata.json";
    // Files with an even index get an empty text, so a present but empty member is compared as
    // well.
    file.mIsLicensed = inIndex % 2 ? "Standard" : "";
    file.mTemplateCategories = {TemplateCategory{inIndex}, TemplateCategory{7}};
    // Steps of one from 180.5 are exact in a float for the indexes used here: file 2499 has
    // 2679.5.
    file.mDuration = 180.5F + static_cast<float>(inIndex);
    file.mTempo = 90 + inIndex;
    file.mMoods = {qelcore::ImmutableString("calm" + n), qelcore::ImmutableString("warm")};
    file.mGenres = {qelcore::ImmutableString("ambient" + n)};
    file.mSubGenres = {qelcore::ImmutableString("drone"), qelcore::ImmutableString("field " + n)};
    file.mIsInstrumental = inIndex % 2 == 0;
    file.mRequiresPerformanceRoyalties = inIndex % 3 == 0;
    // The remainder keeps the day between 1 and 9, so that the single digit after the zero makes a
    // valid date: index 8 gives 09 and index 9 gives 01 again.
    file.mReleaseDate = "2026-01-0" + std::to_string(inIndex % 9 + 1);
    file.mArtist = "Artist " + n;
    file.mArtistHash = qelcore::ImmutableString("hash" + n);
    file.mAlbum = "Album " + n;
    file.mContentType = "image/jpeg";
    file.mCreatorID = 200'000 + inIndex;
    file.mAudioPreviewURL = qelcore::ImmutableString(url + "comp.mp3");
    file.mWaveformJSONURL500 = qelcore::ImmutableString(url + "waveform_500.json");
    file.mWaveformJSONURL1000 = qelcore::ImmutableString(url + "waveform_1000.json");
    file.mWaveformJSONURL1500 = qelcore::ImmutableString(url + "waveform_1500.json");
    file.mAudioBitrate = 320;
    file.mAudioChannels = 2;
    file.mAudioCodec = "mp3";
    file.mAudioSampleRate = 48000;
    file.mAudioPreviewSampleRate = 44100;
    return file;
}

// The files must come already joined by commas, with none at the end. The total is the same
// however many files there are, so a test that finds 123456 knows that it was read from the member
// and not counted from the list.
std::string Answer(std::string_view inFiles) {
    return fmt::format(R"({{"nb_results":123456,"files":[{}]}})", inFiles);
}

// With the default columns, a file holds only the members that every file has, and its keywords.
std::string RealAnswer(int inCount, int inKeywords = 15, bool inEveryColumn = true, bool inShortKeywords = false) {
    // The fixed columns of a request without nb_results, which belongs to the answer and not to a
    // file, and with the keywords added.
    constexpr std::string_view kDefaultColumns[] = {kResultColumn_ContentID, kResultColumn_PixmereID,
                                                    kResultColumn_Title, kResultColumn_Keywords};
    std::string files;
    for (int index = 0; index < inCount; ++index) {
        std::string members;
        for (const auto& [column, value] : Fields(RealFile(index, inKeywords, inShortKeywords))) {
            // Drops the other columns from the text altogether instead of sending them empty, so
            // the reader meets a file that truly lacks them.
            if (!inEveryColumn && std::ranges::find(kDefaultColumns, column) == std::end(kDefaultColumns)) {
                continue;
            }
            members += fmt::format(R"({}"{}":{})", members.empty() ? "" : ",", column, value);
        }
        files += (index ? ",{" : "{") + members + "}";
    }
    return Answer(files);
}

// Run sends a plain search and waits for its one completion, and Read first sets what the server
// answers. That answer stays in place, so a later Run or LastRequest in the same test works with
// it until another is set.
class PixmereSearch : public PixmereFixture {
protected:
    std::tuple<Error, Results> Run(int inLimit = 10) const {
        // Lives until Only has returned, and a fresh one for each run keeps the completions of two
        // searches apart.
        const SearchCalls calls;
        Search({}, {}, {}, mConnection, 0, inLimit, calls.Function());
        return calls.Only();
    }

    std::tuple<Error, Results> Read(const std::string& inBody, int inLimit = 10) {
        AnswerWith(HttpReply::Json(inBody));
        return Run(inLimit);
    }

    // An answer with one file that has the required members and these.
    static std::string OneFile(std::string_view inMembers) {
        // The comma before the placeholder means that at least one member must be given, without a
        // comma of its own at either end. Doubled braces stand for single ones in the text.
        return fmt::format(R"({{"nb_results":1,"files":[{{"id":1,"pixmere_id":"p","title":"t",{}}}]}})", inMembers);
    }
};

TEST_F(PixmereSearch, GoesFromTheHostsTokenToTypedResults) {
    // Takes the token requests in place of the fixture's prompt answer, and holds them until the
    // test grants one. That leaves time to look at the request before the search can go on.
    const qeltest::TokenHost host;
    const SearchCalls calls;
    // The empty word must be dropped with an assertion, leaving "Harbour at". Offset 1 skips the
    // first of the two matching assets. The second parameter has a name with brackets and a value
    // that mixes reserved, unreserved and non-ASCII characters.
    Search({u"Harbour", u"", u"at"}, {{kSearchParameter_SortingOrder, kSortingOrder_Popularity}, {"k[]", "é&[+]/-_.~"}},
           {kResultColumn_SizeBytes, kResultColumn_Title}, mConnection, 1, 50, calls.Function());

    const qeltest::TokenRequest request = host.Request(0);
    EXPECT_EQ((Texts{request.mClientID, request.mClientSecret, request.mScopes}),
              (Texts{"id", "secret", "OrvikID,openid"}));
    EXPECT_FALSE(request.mForceRefresh);
    request.Grant("T");

    const auto [error, results] = calls.Only();
    // The order is part of the check: limit and offset, the host's parameters, the words, the
    // fixed columns and then the host's. Brackets in names stay as they are, while the value is
    // escaped byte by byte: é becomes %C3%A9 and & becomes %26, but -_.~ stay.
    const std::string target = fmt::format(
        "/Rest/Media/1/Search/Files?locale=en_US&search_parameters[limit]=50&search_parameters[offset]=1"
        "&search_parameters[order]=popularity&k[]=%C3%A9%26%5B%2B%5D%2F-_.~&search_parameters[words]=Harbour%20at"
        "&{}&result_columns[]=size_bytes&result_columns[]=title",
        kFixedColumns);
    EXPECT_THAT(Targets(mServer), ElementsAre(target));
    EXPECT_EQ(Credentials(LastRequest()), mCredentials);
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("Search keyword empty!"));

    EXPECT_EQ(error, Error::kNone);
    EXPECT_EQ(results.mRequestURL, mServer.Url(target));
    // The service's total counts both matches, while the list holds just the one that is left
    // after the offset.
    EXPECT_EQ(results.mNumberOfResults, 2);
    ASSERT_EQ(results.mResults.size(), 1U);
    const Result& found = results.mResults[0];
    EXPECT_EQ(std::tie(found.mContentID, found.mPixmereID, found.mTitle), std::tuple(124, "px-124", "Harbour at dusk"));
}

TEST_F(PixmereSearch, FollowsTheStagingSwitchAndTheAuthority) {
    // A second service for the staging side, with no assets. The fixture's service keeps running
    // beside it, so the test can tell which of the two a search reached.
    qeltest::MediaService stage({}, qeltest::MediaService::Environment::kStage);
    // With a version set, the target gains a product parameter made of the connection's product
    // and this version, the slash between them escaped as %2F.
    qelcore::config::kClientVersion.Set("1.2");
    const auto target = [](std::string_view inGallery) {
        return fmt::format("/Rest/Media/1/Search/Files?locale=en_US&search_parameters[limit]=10&"
                           "search_parameters[offset]=0&product=Editor%2F1.2&search_parameters[gallery_id]={}&{}",
                           inGallery, kFixedColumns);
    };

    // The switch changes several things at once: the client's ID and secret for the token, the API
    // key, the gallery and the host that is asked.
    cloudservice::SetIsStagingEnvironment(true);
    {
        // The block ends this host before GiveToken registers the prompt answer again for the two
        // runs below.
        const qeltest::TokenHost host;
        const SearchCalls calls;
        Search({}, {}, {}, mConnection, 0, 10, calls.Function());
        EXPECT_EQ(host.Request(0).mClientID + ' ' + host.Request(0).mClientSecret, "stage-id stage-secret");
        host.Request(0).Grant("T");
        calls.Only();
    }
    EXPECT_THAT(Targets(stage.Server()), ElementsAre(target("stage-gallery")));
    EXPECT_EQ(stage.Server().Requests().at(0).Header("X-API-KEY"), "stage-key");

    GiveToken("T");
    // Sends staging searches to the fixture's server. The first run must arrive there with the
    // staging gallery, and the second, after the switch is turned back, with the ordinary one.
    mConnection->mAuthorityStage = mServer.Host();
    Run();
    cloudservice::SetIsStagingEnvironment(false);
    Run();
    EXPECT_THAT(Targets(mServer), ElementsAre(target("stage-gallery"), target("gallery")));
}

TEST_F(PixmereSearch, OneThatCannotBeSentSaysWhy) {
    qeltest::TraceRecorder trace(kCategory);
    const qeltest::TraceRecorder settingsTrace("qelcore.settings");
    // Runs a refused search twice: once to check the error, the empty URL and the single trace
    // line, and once without a completion, which must be survived as well.
    const auto expectRefusal = [&](const ClientPixmereConnectionPtr& inConnection, Error inError, const char* inTrace) {
        const SearchCalls calls;
        Search({}, {}, {}, inConnection, 0, 10, calls.Function());
        const auto [error, results] = calls.Only();
        EXPECT_EQ(error, inError) << inTrace;
        EXPECT_EQ(results.mRequestURL, "");
        EXPECT_THAT(trace.Lines(), ElementsAre(testing::StartsWith(inTrace)));
        // Empties the recorder, since the check above wants exactly one line and the next case
        // would otherwise still see this one.
        trace.Take();
        Search({}, {}, {}, inConnection, 0, 10, nullptr);
        trace.Take();
    };

    // No connection and no registered token function both fail before a request for a token
    // starts. A denial comes after the start, so it has another trace text though the error is the
    // same.
    expectRefusal(nullptr, Error::kNoAccessToken, "Search failed to start request for access token\n");
    LicenseInfo::RegisterRequestAccessTokenFxn({});
    expectRefusal(mConnection, Error::kNoAccessToken, "Search failed to start request for access token\n");
    GiveToken("");
    expectRefusal(mConnection, Error::kNoAccessToken, "Search failed to fetch an access token\n");

    GiveToken("T");
    // The token arrives here, but without a host there is no URL to ask. The error therefore
    // changes to kRequestNotStarted, and the settings trace names the setting concerned.
    kAPIHost.Set("");
    expectRefusal(mConnection, Error::kRequestNotStarted, "SearchFiles HTTP GET failed to start ");
    EXPECT_THAT(settingsTrace.Text(), HasSubstr("pixmere.api_host"));
    EXPECT_EQ(mServer.RequestCount(), 0U);
}

TEST_F(PixmereSearch, AnyStatusBut200IsLoggedAsAFailure) {
    // 201 is a success in HTTP, yet a search takes nothing but 200. The body is readable JSON in
    // both rounds, so it is the status alone that makes the search fail.
    for (const int status : {201, 500}) {
        const qeltest::LogRecorder log;
        const qeltest::TraceRecorder trace(kCategory, 4);
        AnswerWith({status, R"({"files":[]})", {{"X-Request-Id", "r-1"}}});

        const auto [error, results] = Run();
        EXPECT_EQ(error, Error::kRequestFailed);
        // Unlike a search that could not be sent, one that failed on the server still tells its
        // host the URL.
        const std::string url = mServer.Url(LastRequest().mTarget);
        EXPECT_EQ(results.mRequestURL, url);
        // The duration differs from run to run, so the text is checked up to it and from behind it
        // instead of as a whole.
        EXPECT_THAT(trace.Text(), testing::StartsWith("Pixmere search HTTP GET failed, url: \"" + url +
                                                      R"(", requestID: "r-1", duration: )"));
        EXPECT_THAT(trace.Text(), testing::EndsWith(", httpStatusCode: " + std::to_string(status) +
                                                    R"(, httpLibCode: 0, payload: "{\"files\":[]}")" + '\n'));
        ASSERT_EQ(log.Count(), 1U);
        EXPECT_EQ(log.All()[0].mCategory, kCategory);
        EXPECT_EQ(log.All()[0].mPayload.GetText("httpStatusCode")->View(), std::to_string(status));
    }
}

TEST_F(PixmereSearch, AnUnreadableAnswerGivesNoResults) {
    // A list longer than any file may hold still fails where a list is no answer or no file.
    std::string zeros = "0";
    // Gives 5000 zeros in all, more than the 4096 values that one container may hold.
    for (int index = 1; index < 5000; ++index) {
        zeros += ",0";
    }
    // In order: cut-off text, roots that are no object, a file that is no object, a fraction for
    // an integer, a boolean for a text, a text that is no boolean, and keywords that are no
    // objects. The last two put the long list in place of the answer and of a file.
    for (const std::string& body : Texts{
             "{", "[]", "null", R"({"nb_results":1,"files":[7]})", OneFile(R"("width":12.5)"),
             OneFile(R"("is_licensed":true)"), OneFile(R"("is_instrumental":"yes")"), OneFile(R"("keywords":["sea"])"),
             R"({"SerializerWrappedObject":[)" + zeros + "]}", R"({"nb_results":1,"files":[[)" + zeros + "]]}"}) {
        SCOPED_TRACE(body);
        // Made anew for each body, so that the count of one below means one record per failed
        // answer.
        const qeltest::LogRecorder log;
        const auto [error, results] = Read(body);
        EXPECT_EQ(error, Error::kUnreadableAnswer);
        // Some bodies give nb_results as 1 before the part that fails. The zero shows that nothing
        // read up to that point is handed out.
        EXPECT_EQ(results.mNumberOfResults, 0);
        EXPECT_THAT(results.mResults, IsEmpty());
        EXPECT_NE(results.mRequestURL, "");
        ASSERT_EQ(log.Count(), 1U);
        EXPECT_EQ(log.All()[0].mMessage, "Pixmere search results failed to parse");
        EXPECT_EQ(log.All()[0].mPayload.GetText("json")->View(), body);
    }
}

TEST_F(PixmereSearch, AMissingRequiredMemberAssertsAndTheReadGoesOn) {
    // The answer sits inside a wrapper object, which is accepted too. It lacks nb_results and
    // title, while its null width counts as present and draws no assertion. Height comes after
    // both gaps and must still arrive.
    const auto [error, results] =
        Read(R"({"SerializerWrappedObject":{"files":[{"id":1,"pixmere_id":"p","width":null,"height":4}]}})");
    EXPECT_EQ(error, Error::kNone);
    EXPECT_EQ(results.mResults.at(0).mHeight, 4);
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("Unable to find key: nb_results", "Unable to find key: title"));
}

TEST_F(PixmereSearch, AFileIsReportedOnceByTheFirstMemberItLacks) {
    // The first file lacks id and pixmere_id and has a nameless keyword, but only id is reported.
    // The second lacks nothing itself, so the first of its two nameless keywords gives the one
    // report. The third has no keywords member, which is no gap.
    const auto [error, results] = Read(Answer(R"({"title":"a","keywords":[{},{"name":"sea"}]},)"
                                              R"({"id":2,"pixmere_id":"p","title":"b","keywords":[{},{}]},)"
                                              R"({"id":3,"pixmere_id":"p","title":"c"})"));
    EXPECT_EQ(error, Error::kNone);
    ASSERT_EQ(results.mResults.size(), 3U);
    EXPECT_EQ(results.mResults[0].mTitle, "a");
    // The nameless keyword keeps its place in the list, so the named one is still second.
    EXPECT_EQ(results.mResults[0].mKeywords.at(1).mName, "sea");
    EXPECT_EQ(results.mResults[1].mKeywords.size(), 2U);
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("Unable to find key: id", "Unable to find key: name"));
}

// Up to the longest real answers: 2,500 files with every column and 100 keywords each, and with the default columns and
// 110 keywords each; and those that hold the most values for their length, whose keywords are short words.
TEST_F(PixmereSearch, ARealAnswerReadsWholeWithEveryColumn) {
    // Leaves the members that a default answer does not hold at their initial values, so the
    // comparison also shows that the reader put nothing into them.
    const auto defaultColumns = [](Result inFile) {
        return Result{.mContentID = inFile.mContentID,
                      .mPixmereID = inFile.mPixmereID,
                      .mTitle = inFile.mTitle,
                      .mKeywords = inFile.mKeywords};
    };
    const struct {
        int mCount;
        int mKeywords;
        bool mEveryColumn;
        bool mShortKeywords = false;
    } cases[] = {{50, 15, true},     {1000, 15, true},      {2500, 15, true},        {2500, 100, true},
                 {2500, 110, false}, {2, 1500, true, true}, {2500, 100, false, true}};
    for (const auto& [count, keywords, everyColumn, shortKeywords] : cases) {
        SCOPED_TRACE(testing::Message() << count << " files, " << keywords << (shortKeywords ? " short" : "")
                                        << " keywords each");
        // Builds the expected file afresh for one index at a time, which spares holding thousands
        // of files beside the results.
        const auto file = [&](int inIndex) {
            const Result whole = RealFile(inIndex, keywords, shortKeywords);
            return everyColumn ? whole : defaultColumns(whole);
        };
        AnswerWith(HttpReply::Json(RealAnswer(count, keywords, everyColumn, shortKeywords)));
        const SearchCalls calls;
        Search({u"harbour"}, {}, {}, mConnection, 0, count, calls.Function());
        const auto [error, results] = calls.Only();
        EXPECT_EQ(error, Error::kNone);
        EXPECT_EQ(results.mNumberOfResults, 123456);
        // Must end the test on a mismatch, because the loop below indexes the results up to the
        // count asked for.
        ASSERT_EQ(std::ssize(results.mResults), count);
        for (int index = 0; index < count; ++index) {
            // Comparing the rendered fields covers the whole file and lets a failure show column
            // names and values. It stops at the first file that differs, so that a general failure
            // does not print thousands.
            ASSERT_EQ(Fields(results.mResults[index]), Fields(file(index))) << index;
        }
    }
    EXPECT_THAT(mAssertions.Messages(), IsEmpty());
}

// A file may hold a long list, and members that no result reads, which cost nothing; an answer with a file that holds
// more values than any real one fails, and says why.
TEST_F(PixmereSearch, AFileThatHoldsMoreThanAnyRealOneFailsTheAnswer) {
    const auto keywords = [](int inCount) {
        std::string list;
        for (int index = 0; index < inCount; ++index) {
            list += fmt::format(R"({}{{"name":"k{}"}})", index ? "," : "", index);
        }
        return list;
    };
    // Ten thousand small arrays, well over the 4096 values that one container may hold. They stand
    // both in the answer and in its first file, so the first read below passes only if unread
    // members are not counted.
    std::string unread;
    for (int index = 0; index < 10'000; ++index) {
        unread += fmt::format(R"({}[{}])", index ? "," : "", index);
    }
    // Width stands after the long list, and a second file after the first, so both show that
    // reading goes on properly behind the keywords.
    const auto answer = [&](int inKeywords) {
        return fmt::format(R"({{"nb_results":3,"unread":[{}],"files":[{},{}]}})", unread,
                           fmt::format(R"({{"id":1,"pixmere_id":"p","title":"t","unread":[{}],"keywords":[{}],)"
                                       R"("width":3}})",
                                       unread, keywords(inKeywords)),
                           R"({"id":2,"pixmere_id":"p","title":"t"})");
    };

    // A keyword costs more than one value. At two each, for its object and its name, 1500 keywords
    // make 3000 and stay under 4096, while the 2100 below make 4200 and pass it.
    const auto [error, results] = Read(answer(1500));
    EXPECT_EQ(error, Error::kNone);
    EXPECT_EQ(results.mNumberOfResults, 3);
    ASSERT_EQ(results.mResults.size(), 2U);
    EXPECT_EQ(std::tie(results.mResults[0].mContentID, results.mResults[0].mWidth), std::tuple(1, 3));
    ASSERT_EQ(results.mResults[0].mKeywords.size(), 1500U);
    EXPECT_EQ(results.mResults[0].mKeywords.back().mName, "k1499");
    EXPECT_EQ(results.mResults[1].mContentID, 2);

    // Starts after the good read, so the one record counted below belongs to the answer that is
    // too long.
    const qeltest::LogRecorder log;
    const auto [tooLong, none] = Read(answer(2100));
    EXPECT_EQ(tooLong, Error::kUnreadableAnswer);
    EXPECT_THAT(none.mResults, IsEmpty());
    ASSERT_EQ(log.Count(), 1U);
    EXPECT_EQ(log.All()[0].mMessage, "Pixmere search results failed to parse");
    EXPECT_THAT(log.All()[0].mPayload.GetText("exception")->View(),
                HasSubstr("JSON holds more than its reader takes: over 4096 values in one container"));
    EXPECT_THAT(mAssertions.Messages(), IsEmpty());
}

// However many results a host asks for, files that each hold as much as one may cost a bounded amount all together:
// an answer that holds more fails, and says why.
TEST_F(PixmereSearch, FilesThatEachHoldAsMuchAsOneMayCostABoundedAmountInAll) {
    std::string keywords;
    // At two values a keyword, 2040 of them make 4080, just under the 4096 that one file may hold.
    // No single file is then the reason for the failure.
    for (int index = 0; index < 2040; ++index) {
        keywords += index ? R"(,{"name":"ab"})" : R"({"name":"ab"})";
    }
    std::string files;
    int count = 0;
    // The 200 spare bytes leave room for the file's other members and the text around the list.
    // The body must stay under the size limit, or the request itself would fail and the reader
    // would not be reached.
    for (; files.size() + keywords.size() + 200 < qelnet::kDefaultMaxBodySize; ++count) {
        files += fmt::format(R"({}{{"id":{},"pixmere_id":"p","title":"t","keywords":[{}]}})", count ? "," : "", count,
                             keywords);
    }
    std::string body = Answer(files);
    files = {};
    // Taken before the body is moved to the server, since the text can't be relied on afterwards.
    const std::size_t size = body.size();
    AnswerWith(HttpReply::Json(std::move(body)));

    const qeltest::AssertionRecorder assertions;
    const qeltest::LogRecorder log;
    // Starts once the answer has been built and handed over, so that the strings this test needed
    // for building it do not count as growth of the search.
    const qeltest::PeakMemory peak;
    const SearchCalls calls;
    Search({}, {}, {}, mConnection, 0, 2500, calls.Function());
    const auto [error, results] = calls.Only();
    const long grownKiB = peak.GrowthKiB();
    fmt::print("{} files in {} bytes: peak rose {} KiB, {:.1f} times\n", count, size, grownKiB,
               static_cast<double>(grownKiB << 10) / static_cast<double>(size));
    EXPECT_EQ(error, Error::kUnreadableAnswer);
    EXPECT_THAT(results.mResults, IsEmpty());
    ASSERT_EQ(log.Count(), 1U);
    // The second limit covers the files together: at about 4080 values each, 258 of them pass
    // 1,048,576. Asking for 2500 results does not raise it.
    EXPECT_THAT(log.All()[0].mPayload.GetText("exception")->View(),
                HasSubstr("JSON holds more than its reader takes: over 1048576 values in one container"));
    EXPECT_THAT(assertions.Messages(), IsEmpty());
    // Four copies of the text (the server's, the answer's, the body read from it and the log record's) and the budget.
    EXPECT_LT(grownKiB, (4 * static_cast<long>(size >> 10) + (128 << 10)) * qeltest::kSanitizerFactor);
}

// Files that lack every member cost the most to read for their size, and each would be reported.
TEST_F(PixmereSearch, AnAnswerCostsOnlyTheResultsAskedForAndOneReportAFaultyFile) {
    const std::string_view empty = "{},";
    // The second count fills the largest body that is accepted: what the surrounding text leaves
    // of the limit, divided by the three bytes of an element.
    for (const std::size_t count :
         {std::size_t{50'000}, (qelnet::kDefaultMaxBodySize - Answer("").size()) / empty.size()}) {
        SCOPED_TRACE(count);
        std::string files;
        files.reserve(count * empty.size());
        for (std::size_t index = 0; index < count; ++index) {
            files += empty;
        }
        // Removes the comma after the last file, which JSON does not allow.
        files.pop_back();
        AnswerWith(HttpReply::Json(Answer(files)));
        files = {};

        const qeltest::AssertionRecorder assertions;
        const qeltest::PeakMemory peak;
        // The time is printed for the reader of the test's output and has no bound, as it depends
        // on the machine.
        const auto began = std::chrono::steady_clock::now();
        const SearchCalls calls;
        Search({}, {}, {}, mConnection, 0, 50, calls.Function());
        const auto [error, results] = calls.Only();
        const auto took = std::chrono::steady_clock::now() - began;
        const long grownKiB = peak.GrowthKiB();
        fmt::print("{} files: peak rose {} KiB, {} ms\n", count, grownKiB,
                   std::chrono::duration_cast<std::chrono::milliseconds>(took).count());

        EXPECT_EQ(error, Error::kNone);
        EXPECT_EQ(results.mResults.size(), 50U);
        // The bound does not grow with the number of files, because files beyond the 50 asked for
        // must not be built.
        ASSERT_LT(grownKiB, (128 << 10) * qeltest::kSanitizerFactor);
        // A file here lacks id, pixmere_id and title. One report each makes 50, where a report per
        // member would make 150.
        ASSERT_EQ(assertions.Count(), 50U);
        EXPECT_THAT(assertions.Messages(), testing::Each("Unable to find key: id"));
    }
}

// An answer filled with the values that cost the most to read, mostly in one file that the search keeps: each row opens
// the answer, repeats an element up to its size and closes it. An element's '@' is a distinct 4-character name. Where
// the values would be read, the answer holds more than any real one and fails.
struct LongList {
    // Owns its text because InTheFile formats it, while the two views below do not, so they must
    // be given literals or other text that outlives the row.
    std::string mOpen;
    // Must end in a comma, since the test cuts off the last character before it adds the closing
    // text.
    std::string_view mElement;
    std::string_view mClose;
    std::size_t mSize = qelnet::kDefaultMaxBodySize;
    Error mError = Error::kUnreadableAnswer;
};

// Lets GoogleTest describe a row in its messages by its parts, with the element shown once and not
// repeated to its full size.
std::ostream& operator<<(std::ostream& ioStream, const LongList& inRow) {
    return ioStream << inRow.mOpen << inRow.mElement << inRow.mClose;
}

// Ends inside the open file, behind a comma, so a column or a plain member can follow at once. The
// required members are already there, so the rows draw no assertions for this file.
constexpr std::string_view kKeptFile = R"({"nb_results":1,"files":[{"id":1,"pixmere_id":"p","title":"t",)";

LongList InTheFile(std::string_view inColumn, std::string_view inElement, std::size_t inSize = 8 << 20) {
    // Closes the list, the file, the list of files and the answer, in that order.
    return {fmt::format(R"({}"{}":[)", kKeptFile, inColumn), inElement, "]}]}", inSize};
}

LongList UnreadInTheFile(std::string_view inElement, std::size_t inSize = 8 << 20) {
    // No result has a column of this name, so its values are skipped instead of read. The answer
    // is then good however long the list, and the expected error changes to none.
    LongList row = InTheFile("unknown", inElement, inSize);
    row.mError = Error::kNone;
    return row;
}

class PixmereSearchOfALongList : public PixmereSearch, public testing::WithParamInterface<LongList> {};

TEST_P(PixmereSearchOfALongList, CostsASmallMultipleOfItsSize) {
    const LongList& row = GetParam();
    const std::size_t at = row.mElement.find('@');
    std::string body = row.mOpen;
    // Counts the closing text in, so that it still fits within the row's size. The index goes on
    // counting through the continue below, which is what makes the names distinct.
    for (std::size_t index = 0; body.size() + row.mElement.size() + row.mClose.size() <= row.mSize; ++index) {
        if (at == std::string_view::npos) {
            body += row.mElement;
            continue;
        }
        // 64 characters, so a name is the index written as four digits in base 64, lowest first: 0
        // gives "aaaa", 1 gives "baaa" and 64 gives "abaa". Names repeat only after 16,777,216
        // elements, more than a row of 8 MiB can hold.
        constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
        std::string name;
        for (std::size_t rest = index, letter = 0; letter < 4; ++letter, rest /= kLetters.size()) {
            name += kLetters[rest % kLetters.size()];
        }
        body.append(row.mElement.substr(0, at)).append(name).append(row.mElement.substr(at + 1));
    }
    // Takes away the comma of the last element. With it the text would be no JSON, and rows that
    // expect no error would fail.
    body.pop_back();
    body += row.mClose;
    const std::size_t size = body.size();
    AnswerWith(HttpReply::Json(std::move(body)));

    const qeltest::PeakMemory peak;
    std::promise<Error> ended; // A copy of the results would count too.
    Search({}, {}, {}, mConnection, 0, 50,
           std::make_shared<std::function<void(Error, const Results&)>>(
               [&](Error inError, const Results&) { ended.set_value(inError); }));
    // Blocks until the search has ended, so the peak read next covers the whole of it. The wait
    // also keeps the promise alive for the completion, which holds it by reference.
    EXPECT_EQ(ended.get_future().get(), row.mError);
    const long grownKiB = peak.GrowthKiB();
    // Cuts the common start off the row's opening text so that the column's name stands out. The
    // minimum keeps the cut within openings that are shorter than that start, for which nothing is
    // printed.
    fmt::print("{} ... {} in {} bytes: peak rose {} KiB, {:.1f} times\n",
               row.mOpen.substr(std::min(row.mOpen.size(), kKeptFile.size())), row.mElement, size, grownKiB,
               static_cast<double>(grownKiB << 10) / static_cast<double>(size));
    // For a body of 8 MiB this allows 6 × 8192 = 49,152 KiB, before the factor for sanitizer
    // builds.
    EXPECT_LT(grownKiB, 6 * static_cast<long>(size >> 10) * qeltest::kSanitizerFactor);
}

// The rows put the long part into columns that are read, into an unknown column of the file or of
// the answer, and into the file's own members. The last three are lists where the answer belongs,
// bare or in the wrapper, so they fail whatever they hold.
INSTANTIATE_TEST_SUITE_P(Shapes, PixmereSearchOfALongList,
                         testing::Values(InTheFile("keywords", "{},", qelnet::kDefaultMaxBodySize),
                                         InTheFile("moods", R"("a",)", qelnet::kDefaultMaxBodySize),
                                         UnreadInTheFile(R"("a",)", qelnet::kDefaultMaxBodySize),
                                         UnreadInTheFile("-1,"), UnreadInTheFile("0,"), UnreadInTheFile(R"({"a":0},)"),
                                         UnreadInTheFile("1e1,"), UnreadInTheFile("1024,"),
                                         InTheFile("keywords", R"({"name":"a"},)"), InTheFile("keywords", "{},"),
                                         InTheFile("template_category_ids", "1024,"), InTheFile("moods", R"("abc",)"),
                                         LongList{R"({"nb_results":1,"unknown":[)", "-1,",
                                                  R"(],"files":[{"id":1,"pixmere_id":"p","title":"t"}]})", 8 << 20,
                                                  Error::kNone},
                                         LongList{std::string(kKeptFile), R"("@":0,)", "}]}", 8 << 20, Error::kNone},
                                         LongList{"[", "100000,", "]"}, LongList{"[", R"({"id":100000},)", "]"},
                                         LongList{R"({"SerializerWrappedObject":[)", R"({"id":100000},)", "]}"}));

TEST_F(PixmereSearch, EveryColumnReachesItsMemberAtFullWidth) {
    // Each text has its own letter and most numbers their own place in a sequence, so two swapped
    // columns show at once. The size needs more than 32 bits, and one flag comes as the text
    // "true" while the other is a real boolean.
    const auto [error, results] = Read(OneFile(R"(
        "description":"a","creator_name":"b","thumbnail_url":"c","thumbnail_240_url":"d","thumbnail_html_tag":"e",
        "video_preview_url":"f","kelvo_metadata_url":"g","is_licensed":"h","release_date":"i","artist_name":"j",
        "dual_attribution_hash":"k","album":"l","content_type":"m","comp_url":"n","waveform_json_500":"o",
        "waveform_json_1000":"p","waveform_json_1500":"q","audio_codec":"r",
        "width":1,"height":2,"thumbnail_width":3,"thumbnail_height":4,"premium_level_id":5,"tempo":6,"creator_id":7,
        "audio_channels":8,"audio_samplerate":9,"audio_samplerate_preview":10,
        "audio_bitrate":320,"size_bytes":5000000000,"duration":12.5,
        "is_instrumental":"true","requires_performance_royalties":true,"keywords":[{"name":"sea"}],
        "template_category_ids":[11,12],"moods":["s"],"genres":["t"],"subgenres":["u","v"])"));
    const Result& file = results.mResults.at(0);

    // Must follow the order of the letters in the answer, ending with the mood, the genre and the
    // two subgenres, so that the texts joined together spell a to v.
    const std::vector<qelcore::ImmutableString> texts{
        file.mDescription,         file.mCreatorName,     file.mThumbnailURL,       file.mThumbnailURL240,
        file.mThumbnailHTMLTag,    file.mVideoPreviewURL, file.mKelvoMetadataURL,   file.mIsLicensed,
        file.mReleaseDate,         file.mArtist,          file.mArtistHash,         file.mAlbum,
        file.mContentType,         file.mAudioPreviewURL, file.mWaveformJSONURL500, file.mWaveformJSONURL1000,
        file.mWaveformJSONURL1500, file.mAudioCodec,      file.mMoods.at(0),        file.mGenres.at(0),
        file.mSubGenres.at(0),     file.mSubGenres.at(1)};
    std::string letters;
    for (const qelcore::ImmutableString& text : texts) {
        letters += text;
    }
    EXPECT_EQ(letters, "abcdefghijklmnopqrstuv");
    // Widens the numbers to one type so that a single matcher can compare them. A size that the
    // reader had cut to 32 bits would still differ from 5,000,000,000.
    EXPECT_THAT((std::vector<std::int64_t>{file.mWidth, file.mHeight, file.mThumbnailWidth, file.mThumbnailHeight,
                                           file.mPremiumLevelID, file.mTempo, file.mCreatorID, file.mAudioChannels,
                                           file.mAudioSampleRate, file.mAudioPreviewSampleRate, file.mAudioBitrate,
                                           file.mSizeBytes}),
                ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 320, 5'000'000'000));
    EXPECT_EQ(file.mDuration, 12.5F);
    EXPECT_TRUE(file.mIsInstrumental && file.mRequiresPerformanceRoyalties);
    EXPECT_EQ(file.mKeywords.at(0).mName, "sea");
    EXPECT_THAT(file.mTemplateCategories, ElementsAre(TemplateCategory{11}, TemplateCategory{12}));
}

TEST_F(PixmereSearch, ALongListKeepsItsOrderAndFailsWholeUpToTheLimit) {
    constexpr int kCount = 2000;
    // Gives the file at the index a number for its title, which makes it unreadable. An index of
    // -1 matches no file and leaves the answer good. The total of 1 disagrees with the 2000 files
    // on purpose of the check that it bounds nothing.
    const auto answer = [](int inBadIndex) {
        std::string files;
        for (int index = 0; index < kCount; ++index) {
            files += fmt::format(R"({}{{"id":{},"pixmere_id":"p","title":{}}})", index ? "," : "", index,
                                 index == inBadIndex ? "0" : R"("t")");
        }
        return R"({"nb_results":1,"files":[)" + files + "]}";
    };

    const auto [error, results] = Read(answer(-1), kCount);
    ASSERT_EQ(std::ssize(results.mResults), kCount);
    for (int index = 0; index < kCount; ++index) {
        ASSERT_EQ(results.mResults[index].mContentID, index);
    }
    // The first, a middle and the last file: wherever the bad one stands, the files read before it
    // must not save the answer.
    for (const int badIndex : {0, 1000, kCount - 1}) {
        EXPECT_EQ(std::get<Error>(Read(answer(badIndex), kCount)), Error::kUnreadableAnswer);
    }

    // A search keeps no more than it asked for: a file beyond that is never read, but the text must still be JSON. A
    // limit below 1 is sent as it stands, and bounds nothing.
    for (const int limit : {1, 600, kCount - 1}) {
        SCOPED_TRACE(limit);
        // The bad file is the last, at index 1999. Even the largest limit here, 1999, keeps
        // indexes 0 to 1998 and so stops just short of it.
        const auto [pageError, page] = Read(answer(kCount - 1), limit);
        EXPECT_EQ(pageError, Error::kNone);
        ASSERT_EQ(std::ssize(page.mResults), limit);
        EXPECT_EQ(page.mNumberOfResults, 1);
        EXPECT_EQ(page.mResults.back().mContentID, limit - 1);
    }
    for (const int limit : {0, -1}) {
        SCOPED_TRACE(limit);
        const auto [pageError, page] = Read(answer(-1), limit);
        EXPECT_EQ(pageError, Error::kNone);
        EXPECT_EQ(std::ssize(page.mResults), kCount);
        EXPECT_THAT(LastRequest().mTarget, HasSubstr(fmt::format("&search_parameters[limit]={}&", limit)));
    }
    // With a limit of 1 the reader needs just the first file, yet the stray character behind the
    // whole answer still makes it fail.
    EXPECT_EQ(std::get<Error>(Read(answer(-1) + "x", 1)), Error::kUnreadableAnswer);
}

// The most results that a host asks for, each with every column, arrive whole; an answer that never ends is a failed
// request, which the log record says was too large.
TEST_F(PixmereSearch, TheLongestRealAnswerFitsAndAnEndlessOneFails) {
    constexpr int kCount = 2500;
    std::string files;
    for (int index = 0; index < kCount; ++index) {
        std::string keywords;
        for (int keyword = 0; keyword < 20; ++keyword) {
            keywords += fmt::format(R"({}{{"name":"keyword {}"}})", keyword ? "," : "", keyword);
        }
        const std::string url = fmt::format("https://media.example.com/{}/{}", index, std::string(60, 'u'));
        // The escaped quotes inside the HTML tag stay escaped in the raw string, so the JSON
        // carries them as part of the text.
        files += fmt::format(
            R"({}{{"id":{},"pixmere_id":"px-{}","title":"A harbour at dawn, number {}","description":"{}",)"
            R"("creator_name":"Ada","keywords":[{}],"width":1920,"height":1080,"thumbnail_url":"{}",)"
            R"("thumbnail_240_url":"{}","thumbnail_html_tag":"<img src=\"{}\">","thumbnail_width":240,)"
            R"("thumbnail_height":135,"video_preview_url":"{}","premium_level_id":1,"size_bytes":5000000,)"
            R"("kelvo_metadata_url":"{}","is_licensed":"Standard","template_category_ids":[1,2],"duration":12.5,)"
            R"("tempo":120,"moods":["calm"],"genres":["ambient"],"subgenres":["drone"],"is_instrumental":true,)"
            R"("requires_performance_royalties":false,"release_date":"2020-01-01","artist_name":"Ada",)"
            R"("dual_attribution_hash":"h","album":"Harbours","content_type":"video/mp4","creator_id":7,)"
            R"("comp_url":"{}","waveform_json_500":"{}","waveform_json_1000":"{}","waveform_json_1500":"{}",)"
            R"("audio_bitrate":128,"audio_channels":2,"audio_codec":"aac","audio_samplerate":48000,)"
            R"("audio_samplerate_preview":44100}})",
            index ? "," : "", index, index, index, std::string(400, 'd'), keywords, url, url, url, url, url, url, url,
            url, url);
    }
    const std::string body = fmt::format(R"({{"nb_results":{},"files":[{}]}})", kCount, files);
    // Makes sure that the test really sends a long answer: 4 MiB over 2500 files is about 1,678
    // bytes a file, which shorter texts above might no longer reach.
    ASSERT_GT(body.size(), std::size_t{4 << 20});
    AnswerWith(HttpReply::Json(body));
    const SearchCalls calls;
    Search({u"harbour"}, {}, {}, mConnection, 0, kCount, calls.Function());
    const auto [error, results] = calls.Only();
    EXPECT_EQ(error, Error::kNone);
    ASSERT_EQ(std::ssize(results.mResults), kCount);
    EXPECT_EQ(results.mResults.back().mAudioPreviewSampleRate, 44100);

    const qeltest::LogRecorder log;
    // Twice the size that a body may have, so the client must give up partway instead of reading
    // to the end.
    AnswerWith(HttpReply::Endless(2 * qelnet::kDefaultMaxBodySize));
    EXPECT_EQ(std::get<Error>(Run()), Error::kRequestFailed);
    ASSERT_EQ(log.Count(), 1U);
    EXPECT_EQ(log.All()[0].mMessage, "Pixmere search HTTP GET failed");
    // The status had arrived as 200 before the body grew too large. What tells this failure from a
    // good answer in the log is the library code, which holds the number of the error.
    EXPECT_EQ(log.All()[0].mPayload.GetText("httpStatusCode")->View(), "200");
    EXPECT_EQ(log.All()[0].mPayload.GetText("httpLibCode")->View(),
              std::to_string(static_cast<int>(qelnet::Error::kBodyTooLarge)));
}

using PixmereConnection = PixmereFixture;

TEST_F(PixmereConnection, TheAuthorityReplacesTheHostAndItsPortWins) {
    // Each row holds the authority, the URL and what must come out. An authority without a port
    // keeps the URL's port, and one with a port replaces it. The colons inside a bracketed IPv6
    // address are no port. Path and query pass through unchanged, escapes included, and an empty
    // URL stays empty.
    const std::array<const char*, 3> cases[] = {
        {"", "https://a:8080/x?y=1", "https://a:8080/x?y=1"},
        {"b", "https://a:8080/x?y[]=%2F", "https://b:8080/x?y[]=%2F"},
        {"b", "https://a", "https://b"},
        {"b:9", "https://a:8080/x", "https://b:9/x"},
        {"[::1]", "https://a:8080/x", "https://[::1]:8080/x"},
        {"[::1]:9", "https://a:8080/x", "https://[::1]:9/x"},
        {"b", "", ""},
    };
    for (const auto& [authority, url, expected] : cases) {
        mConnection->mAuthority = authority;
        EXPECT_EQ(UpdateURLAuthority(mConnection, url), expected);
        // Without a connection there is no authority to apply, so the URL comes back as it was.
        EXPECT_EQ(UpdateURLAuthority(nullptr, url), url);
    }
}

TEST_F(PixmereConnection, WaitsFiftySecondsForATokenAndSurvivesALaterOne) {
    EXPECT_TRUE(CanConnectWithPixmere(mConnection));
    EXPECT_FALSE(CanConnectWithPixmere(nullptr));
    GiveToken("");
    // The check before this one had a token. That this one fails shows that the earlier token was
    // not kept, as it came at once.
    EXPECT_FALSE(CanConnectWithPixmere(mConnection));

    const qeltest::TokenHost host;
    // Must exist before the check starts on its thread, so that the wait for the token is timed by
    // this clock and the test need not sit through it.
    qeltest::ManualClock clock;
    // Runs on its own thread because the call blocks while it waits for the token, and this thread
    // has to move the clock on.
    auto canConnect = std::async(std::launch::async, CanConnectWithPixmere, mConnection);
    EXPECT_EQ(clock.AdvanceToNextTimer(), 50s);
    EXPECT_FALSE(canConnect.get());
    // Answers a request whose caller has already given up and returned, so the completion must not
    // depend on anything that lived in that call.
    host.Request(0).Grant(std::string(100, 'T'));
    // The host grants no second request, so the answer can be true only because the late token was
    // kept.
    EXPECT_TRUE(CanConnectWithPixmere(mConnection));
}

} // namespace
} // namespace qelappsupport::pixmere::search

/*
 * Runs the download calls against loopback servers and compares three things: the requests that
 * each server logged, the files in a temporary folder, and the recorded callbacks. Most tests hold
 * replies at the file server, so that a transfer is surely unfinished when it is paused, cancelled
 * or flushed. Transfers belong to a process-wide instance with one register of output paths, so a
 * test must end its own before the next one begins. The fetch tests at the end use the blocking
 * fetch instead and are about its time limit, its size limit and its memory.
 */
#include <qelappsupport/pixmere/Download.h>

#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/http/HTTPDownloadStream.h>
#include <qelappsupport/pixmere/tests/PixmereFixture.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelnet/Payload.h>
#include <qelnet/Request.h>
#include <tests/support/Files.h>
#include <tests/support/ManualClock.h>
#include <tests/support/PeakMemory.h>
#include <tests/support/RangedFile.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qelappsupport::pixmere {
namespace {

using namespace std::chrono_literals;
using qelcore::UTF16String;
using qelcore::string::UTF8to16;
using qeltest::HttpReply;
using testing::ElementsAre;
using testing::IsEmpty;
using utility::ProgressState;

using AssetCalls = Calls<bool>;
using MediaCalls = Calls<bool, UTF16String>;

// Takes the first argument of the one recorded call, which is the success flag for assets and
// media alike. Tests call it while a transfer may still be running, so they rely on Only() to wait
// for the report.
template <typename... Args>
bool Succeeds(const Calls<Args...>& inCalls) {
    return std::get<0>(inCalls.Only());
}

// Steers the latest download as the user does.
void RequestThroughItem(ProgressState inState) {
    // The category is shared and its last item is taken, so this has to be called before another
    // download starts. A test that pauses two downloads must pause the first before it starts the
    // second.
    const auto item = http::HTTPDownloadStream::GetOrCreateProgressCategory()->GetProgressItems().back();
    // A separate copy is passed and compared afterwards, so that a request which the item changes
    // instead of accepting shows up as a failure.
    ProgressState state = inState;
    item->DoPauseOrResumeProgress(state);
    EXPECT_EQ(state, inState);
}

class PixmereDownload : public PixmereFixture {
protected:
    // A destructor's body runs before the members and the base are destroyed. What a test left
    // running is thus cancelled, and has reported, while the folder and the servers still exist.
    ~PixmereDownload() override { FlushMediaDownloads(); }

    // The register finds a transfer by this exact string, so a test must start and cancel with the
    // same name.
    UTF16String Path(const std::string& inName) const { return (mFolder / inName).u16string(); }

    // The false makes it buy first. Purchase and redirect are done when this returns: tests pause
    // or cancel the transfer on the next line and count on finding it.
    void StartAsset(const std::string& inName, const AssetCalls& inCalls) const {
        DownloadPixmereAsset(u"123", Path(inName), mConnection, false, inCalls.Function());
    }

    // Goes straight to the file server, with no purchase and no register entry. The URL comes back
    // as the second argument of the report.
    void StartMedia(const std::string& inName, const MediaCalls& inCalls) const {
        DownloadMediaFromURL(mMediaURL, Path(inName), inCalls.Function());
    }

    // Blocks until the report. With inIsLicensed the purchase is skipped and the download address
    // is asked at once. The output name is fixed, so repeated calls in one test compete for the
    // same path.
    bool Download(const UTF16String& inContentID, bool inIsLicensed) const {
        const AssetCalls calls;
        DownloadPixmereAsset(inContentID, Path("asset"), mConnection, inIsLicensed, calls.Function());
        return Succeeds(calls);
    }

    const qeltest::TempDir mFolder;
    // Redirects lead here, while mServer takes the purchases and the download addresses. With two
    // logs, a test can tell which side saw a request and its credentials.
    qeltest::LoopbackServer& mFiles = mService.FileServer();
    const UTF16String mMediaURL = UTF8to16(mService.FileUrl(123));
};

TEST_F(PixmereDownload, BuysFollowsTheRedirectAndSurvivesAPause) {
    // One chunk of 5242880 bytes and a rest of 1000, so the ranges are 0-5242879 and
    // 5242880-5243879, after a first request for the single byte 0-0.
    const std::string content = qeltest::RandomBytes((5 << 20) + 1000);
    mFiles.On("GET", "/files/123", qeltest::RangedFile{content});
    mFiles.Hold(qeltest::IsChunk);
    const AssetCalls calls;
    StartAsset("asset", calls);
    // With both chunks held, the pause is certain to meet a transfer in progress.
    ASSERT_TRUE(mFiles.WaitForHeld(2));

    RequestThroughItem(ProgressState::kPaused);
    mFiles.Release();
    // A pause is not an outcome. The callback stays silent even though the held replies have been
    // let go.
    EXPECT_EQ(calls.Count(), 0U);
    RequestThroughItem(ProgressState::kResumed);
    EXPECT_TRUE(Succeeds(calls));
    // Compared with == inside EXPECT_TRUE, so that a mismatch does not print megabytes of random
    // bytes.
    EXPECT_TRUE(qeltest::ReadFile(mFolder / "asset") == content);

    // Exactly two requests in this order: resuming goes back to the file server and neither buys
    // again nor asks for the redirect again.
    EXPECT_THAT(Targets(mServer),
                ElementsAre("/Rest/Libraries/1/Content/License?content_id=123", "/Rest/Libraries/Download/123/1"));
    EXPECT_EQ(Credentials(LastRequest()), mCredentials);
    for (const qeltest::HttpRequest& request : mFiles.Requests()) {
        EXPECT_THAT(Credentials(request), IsEmpty());
        // A request without a Range header becomes an empty string, which matches none of the
        // three and fails.
        EXPECT_THAT(request.Header("Range").value_or(""),
                    testing::AnyOf("bytes=0-0", "bytes=0-5242879", "bytes=5242880-5243879"));
    }

    // The path is free again, although it was a replacement that ended.
    mFiles.Hold();
    // Had the entry of the finished first stream stayed, try_emplace would have kept it, and the
    // cancel would reach that stream instead of this new one.
    const AssetCalls next;
    StartAsset("asset", next);
    CancelDownload(Path("asset"));
    // The count is read without waiting, so this also demands that a cancel has reported by the
    // time it returns.
    EXPECT_EQ(next.Count(), 1U);
    FlushMediaDownloads();
    // The flush must not make the finished download report a second time.
    EXPECT_EQ(calls.Count(), 1U);
}

// Escaping leaves dots as they are, so "." and ".." would still act as path segments; they fail
// without a request. The third ID is sent as one segment: the slash becomes %2F, the question mark
// %3F, and é its two UTF-8 bytes %C3%A9.
TEST_F(PixmereDownload, AnIDCannotChangeThePath) {
    for (const char16_t* id : {u".", u"..", u"../x?é"}) {
        EXPECT_FALSE(Download(id, true));
    }
    EXPECT_THAT(Targets(mServer), ElementsAre("/Rest/Libraries/Download/..%2Fx%3F%C3%A9/1"));
}

TEST_F(PixmereDownload, EachAddressGoesToItsOwnHost) {
    qeltest::LoopbackServer other;
    other.On("GET", "/*", HttpReply::Redirect(mService.FileUrl(123)));
    // Compares with the count from before, as the same server is asked in several steps. Exactly
    // one more request also rules out a repeated one.
    const auto expectAskedAtOther = [&](const std::function<bool()>& inDownload) {
        const std::size_t before = other.RequestCount();
        EXPECT_TRUE(inDownload());
        EXPECT_EQ(other.RequestCount(), before + 1);
    };
    const auto downloadLicensed = [&] { return Download(u"123", true); };

    kDownloadHost.Set(other.Host());
    expectAskedAtOther(downloadLicensed);

    cloudservice::SetIsStagingEnvironment(true);
    // The production setting now names mServer, which has sold nothing in this test and so would
    // not redirect. Success therefore depends on the staging setting being used.
    kDownloadHost.Set(mServer.Host());
    kDownloadHost_Stage.Set(other.Host());
    expectAskedAtOther(downloadLicensed);
    cloudservice::SetIsStagingEnvironment(false);

    // Both the staging switch and the production host now lead away from the other server, so only
    // the authority can bring the request there.
    mConnection->mAuthority = other.Host();
    expectAskedAtOther(downloadLicensed);

    // An address that the host holds is not subject to the authority.
    mConnection->mAuthority = mServer.Host();
    expectAskedAtOther([&] {
        const AssetCalls calls;
        DownloadLicensedPixmereAsset(other.Url("/given"), Path("given"), mConnection, calls.Function());
        return Succeeds(calls);
    });
    // The other server still stands in kDownloadHost_Stage. That makes it one of the service's
    // hosts, so it gets the credentials even outside staging.
    EXPECT_EQ(Credentials(other.Requests().back()), mCredentials);
    EXPECT_EQ(qeltest::ReadFile(mFolder / "given"), kSmallContent);

    // One that a purchase names is.
    kAPIHost.Set(other.Host());
    mServer.On("GET", "/Rest/Libraries/1/Content/License",
               HttpReply::Json(R"({"contents":{"1":{"purchase_details":{"license":"Standard","url":")" +
                               other.Url("/named") + R"("}}}})"));
    // The authority sends the purchase to mServer, and the address it names is asked there too
    // instead of at the other server. mServer has no such file, hence the failure; its last target
    // shows where the request went.
    EXPECT_FALSE(Download(u"1", false));
    EXPECT_EQ(LastRequest().mTarget, "/named");
}

// A purchase may name any address, and the host may hold one from an answer. The service's own hosts alone, over https,
// see the token and the API key.
TEST_F(PixmereDownload, AnAddressElsewhereOrOverPlainHttpIsAskedWithoutCredentials) {
    qeltest::LoopbackServer elsewhere;
    qeltest::LoopbackServer plain({.mSecurity = qeltest::LoopbackServer::Security::kPlainHttp});
    for (qeltest::LoopbackServer* server : {&elsewhere, &plain}) {
        server->On("GET", "/*", HttpReply::Redirect(mService.FileUrl(123)));
    }
    // By its name this server now belongs to the service, so the missing https is the one reason
    // left to withhold the credentials. The elsewhere server is the opposite case: an unknown
    // host.
    kDownloadHost_Stage.Set(plain.Host());
    mServer.On("GET", "/Rest/Libraries/1/Content/License",
               HttpReply::Json(R"({"contents":{"1":{"purchase_details":{"license":"Standard","url":")" +
                               elsewhere.Url("/named") + R"("}}}})"));
    EXPECT_TRUE(Download(u"1", false));
    EXPECT_EQ(Credentials(LastRequest()), mCredentials) << "the purchase";

    for (const std::string& address : {elsewhere.Url("/given"), plain.Url("/given")}) {
        const AssetCalls calls;
        DownloadLicensedPixmereAsset(address, Path("given"), mConnection, calls.Function());
        EXPECT_TRUE(Succeeds(calls)) << address;
    }
    // The first came from the purchase's answer and the second from the caller, so both sources of
    // an address are covered.
    EXPECT_THAT(Targets(elsewhere), ElementsAre("/named", "/given"));
    EXPECT_THAT(Targets(plain), ElementsAre("/given"));
    for (const qeltest::LoopbackServer* server : {&elsewhere, &plain}) {
        for (const qeltest::HttpRequest& request : server->Requests()) {
            EXPECT_THAT(Credentials(request), IsEmpty()) << request.mTarget;
        }
    }
}

TEST_F(PixmereDownload, FailsUnlessTheAddressRedirectsToAFile) {
    // The purchase is refused, and the single request shows that no download address is asked
    // after that.
    EXPECT_FALSE(Download(u"999", false));
    EXPECT_EQ(mServer.RequestCount(), 1U);
    // Claims a licence that was not bought. The test service redirects only for content bought
    // earlier in the same test, so other tests buy 123 once before they pass true.
    EXPECT_FALSE(Download(u"123", true));

    // In turn: a Location without a redirect status, a redirect without a Location, a redirect to
    // a file that does not exist, and one to a file: address, which must not copy a local file to
    // the output.
    for (const HttpReply& reply :
         {HttpReply{200, "body", {{"Location", mService.FileUrl(123)}}}, HttpReply{302},
          HttpReply::Redirect(mService.FileUrl(999)), HttpReply::Redirect("file:///etc/passwd")}) {
        AnswerWith(reply);
        EXPECT_FALSE(Download(u"123", true)) << reply.mStatus;
    }

    GiveToken("");
    EXPECT_FALSE(Download(u"123", true));
    const AssetCalls calls;
    DownloadLicensedPixmereAsset(mServer.Url("/"), Path("asset"), mConnection, calls.Function());
    EXPECT_FALSE(Succeeds(calls));
    // A failure leaves nothing behind, not even an empty output file.
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.Path()));
}

// The path has to be checked before the purchase, or a licence would be paid for with nowhere to
// put the file. Both calls still report their failure.
TEST_F(PixmereDownload, NothingIsBoughtOrFetchedWithoutAnOutputPath) {
    const AssetCalls calls;
    DownloadPixmereAsset(u"123", u"", mConnection, false, calls.Function());
    DownloadLicensedPixmereAsset(mServer.Url("/Rest/Libraries/Download/123/1"), u"", mConnection, calls.Function());
    EXPECT_THAT(calls.All(), ElementsAre(std::tuple(false), std::tuple(false)));
    EXPECT_THAT(Targets(mServer), IsEmpty());
}

TEST_F(PixmereDownload, MediaReportsWithItsURLAndCannotBeCancelledByPath) {
    const MediaCalls withoutPath;
    DownloadMediaFromURL(mMediaURL, u"", withoutPath.Function());
    EXPECT_THAT(withoutPath.All(), ElementsAre(std::tuple(false, mMediaURL)));

    mFiles.Hold();
    const MediaCalls calls;
    StartMedia("media", calls);
    // Without a callback the file is fetched all the same. Nothing reports its end, so the test
    // polls for the file further down.
    DownloadMediaFromURL(mMediaURL, Path("unheard"), nullptr);
    // Media is not entered in the register, so this finds nothing and the download goes on to
    // succeed.
    CancelDownload(Path("media"));
    mFiles.Release();
    EXPECT_EQ(calls.Only(), std::tuple(true, mMediaURL));
    EXPECT_EQ(qeltest::ReadFile(mFolder / "media"), kSmallContent);
    EXPECT_TRUE(qeltest::WaitUntil([&] { return std::filesystem::exists(mFolder / "unheard"); }));
}

TEST_F(PixmereDownload, ASetUpThatThrowsReportsOnceAndLeavesNothingToFlush) {
    // A plain file stands where the output paths need a folder, so neither output can be created.
    qeltest::WriteFile(mFolder / "file", "");
    const MediaCalls media;
    const AssetCalls asset;
    StartMedia("file/media", media);
    StartAsset("file/asset", asset);
    // Both failures have been reported by the time the start calls return. The later checks for a
    // single call then prove that the flush adds no second report.
    EXPECT_EQ(media.Count() + asset.Count(), 2U);

    FlushMediaDownloads();
    EXPECT_FALSE(Succeeds(media));
    EXPECT_FALSE(Succeeds(asset));
    // Media and assets share the code that starts a transfer, so both messages name the same
    // operation.
    const auto isReport = testing::StartsWith("Exception caught in PixmereSource::License with error ");
    EXPECT_THAT(mAssertions.Messages(), ElementsAre(isReport, isReport));
}

TEST_F(PixmereDownload, TheFirstToAnOutputStaysCancellableWhateverOthersDo) {
    // Holds 123 alone, so that 124 can run to its end on the same output path in the meantime.
    mFiles.Hold([](const auto& inRequest) { return inRequest.mPath == "/files/123"; });
    const AssetCalls first;
    StartAsset("asset", first);

    // Two others use the path: one fails because 124 is not yet bought, the other buys it and
    // completes. Neither may replace or remove the register entry of the first.
    EXPECT_FALSE(Download(u"124", true));
    EXPECT_TRUE(Download(u"124", false));
    EXPECT_EQ(first.Count(), 0U);

    CancelDownload(Path("asset"));
    EXPECT_THAT(first.All(), ElementsAre(std::tuple(false)));
    // The file belongs to the second download; cancelling the first must not delete it.
    EXPECT_EQ(qeltest::ReadFile(mFolder / "asset"), "dusk");
}

TEST_F(PixmereDownload, CancelAndFlushReachPausedDownloads) {
    mFiles.Hold();
    const AssetCalls cancelled;
    const MediaCalls flushed;
    StartAsset("asset", cancelled);
    RequestThroughItem(ProgressState::kPaused);
    StartMedia("media", flushed);
    RequestThroughItem(ProgressState::kPaused);

    CancelDownload(Path("asset"));
    EXPECT_EQ(cancelled.Count(), 1U);
    // The flush is told to cancel paused downloads. If it waited for them instead, it would not
    // return, since nobody resumes them.
    FlushMediaDownloads();
    EXPECT_THAT(cancelled.All(), ElementsAre(std::tuple(false)));
    EXPECT_THAT(flushed.All(), ElementsAre(std::tuple(false, mMediaURL)));
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.Path()));
}

TEST_F(PixmereDownload, ACompletionMayStartTheNextDownloadWhileAFlushWaitsForIt) {
    mFiles.Hold();
    const MediaCalls next;
    // Declared outside the callback because the future of std::async waits for its task when
    // destroyed. Inside, it would wait for a flush that is itself waiting for this callback to
    // return.
    std::future<void> secondFlush;
    const auto completion = [&](bool, const UTF16String&) {
        secondFlush = std::async(std::launch::async, FlushMediaDownloads);
        // The second flush finds the first one's manager still being flushed and must wait for it,
        // so it cannot finish while this callback runs.
        EXPECT_EQ(secondFlush.wait_for(50ms), std::future_status::timeout);
        // The first flush has taken the shared manager away, so this start creates a new one and
        // is not part of that flush. It would deadlock if reports were made under the lock.
        StartMedia("next", next);
    };
    DownloadMediaFromURL(mMediaURL, Path("media"),
                         std::make_shared<PixmereMediaDownloadCompletionFunctionPtr::element_type>(completion));
    FlushMediaDownloads();
    secondFlush.get();

    // On a slow machine the second flush may have begun late enough to take it.
    FlushMediaDownloads();
    EXPECT_FALSE(Succeeds(next));
}

TEST_F(PixmereDownload, ACancelRightAfterRegistrationEndsInOneFailure) {
    mFiles.Hold();
    // Cancels in a tight loop to hit the gap between registering a stream and starting it. The
    // jthread's destructor requests the stop and joins.
    const std::jthread canceller([path = Path("asset")](const std::stop_token& inStop) {
        while (!inStop.stop_requested()) {
            CancelDownload(path);
        }
    });
    // The file server is held, so a round can end only through a cancel. Round 0 buys the asset
    // and the later ones use that licence, which leaves more of the time for the race.
    for (int round = 0; round < 20; ++round) {
        EXPECT_FALSE(Download(u"123", round > 0));
    }
    EXPECT_THAT(mAssertions.Messages(), IsEmpty());
}

TEST_F(PixmereDownload, CancelAndFlushFromManyThreadsReportOneFailureEach) {
    constexpr int kThreads = 6;
    const auto onThreads = [](const std::function<void(int)>& inWork) {
        // The latch lets all threads begin together. It is declared before the threads, so they
        // are joined before it is destroyed, and the call returns when all work is done.
        std::latch together(kThreads);
        std::vector<std::jthread> threads;
        for (int index = 0; index < kThreads; ++index) {
            threads.emplace_back([&, index] {
                together.arrive_and_wait();
                inWork(index);
            });
        }
    };

    mFiles.Hold(qeltest::IsChunk);
    const std::array<MediaCalls, kThreads> media{};
    const std::array<AssetCalls, kThreads> assets{};
    const std::array<MediaCalls, kThreads> latecomers{};
    onThreads([&](int inIndex) {
        StartMedia("media" + std::to_string(inIndex), media[inIndex]);
        StartAsset("asset" + std::to_string(inIndex), assets[inIndex]);
    });
    // The twelve transfers share a manager made for five chunks at once, so no more than five
    // requests can be held; the others are still queued.
    ASSERT_TRUE(mFiles.WaitForHeld(5));

    onThreads([&](int inIndex) {
        // Threads 0 and 1 cancel asset 0, 2 and 3 asset 1, 4 and 5 asset 2. Pairs thus race for
        // one entry, and assets 3 to 5 are left to the flushes.
        CancelDownload(Path("asset" + std::to_string(inIndex / 2)));
        FlushMediaDownloads();
        for (int index = 0; index < kThreads; ++index) {
            // Must hold after each thread's own flush, even when another thread's flush took the
            // manager: both wait for the same transfers.
            EXPECT_EQ(media[index].Count() + assets[index].Count(), 2U);
        }
        // Started after this thread's flush, but another thread's may still catch it. Either way
        // it fails once, at the latest in the flush after the threads.
        StartMedia("late" + std::to_string(inIndex), latecomers[inIndex]);
    });
    FlushMediaDownloads();
    for (int index = 0; index < kThreads; ++index) {
        EXPECT_FALSE(Succeeds(media[index]) || Succeeds(assets[index]) || Succeeds(latecomers[index]));
    }
    EXPECT_TRUE(std::filesystem::is_empty(mFolder.Path()));

    mFiles.Release();
    EXPECT_TRUE(Download(u"123", true));
    EXPECT_THAT(mAssertions.Messages(), IsEmpty());
}

TEST_F(PixmereDownload, AFetchCarriesNoCredentialsAndGivesAnyAnswer) {
    // No response at all for an empty address, whereas an error status such as 404 is handed over
    // as a normal response.
    EXPECT_EQ(FetchResponseForURL(""), nullptr);
    EXPECT_EQ(FetchResponseForURL(mService.FileUrl(123))->GetPayloadAsUTF8String(), kSmallContent);
    EXPECT_EQ(FetchResponseForURL(mService.FileUrl(999))->GetStatusCode(), 404);
    EXPECT_THAT(Credentials(mFiles.Requests().at(0)), IsEmpty());
}

TEST(PixmereFetch, GivesAStalledServerTenSeconds) {
    qeltest::LoopbackServer server;
    server.Hold();
    qeltest::ManualClock clock;
    // The fetch blocks, so it runs on another thread while this one moves the clock. The ten
    // seconds are read from the timer, not waited for.
    auto response = std::async(std::launch::async, FetchResponseForURL, server.Url("/"));
    EXPECT_EQ(clock.AdvanceToNextTimer(), 10s);
    EXPECT_EQ(response.get()->GetStatusCode(), qelnet::kStatusCancelled);
}

// A host's fetch takes a preview of some MiB whole; an answer that never ends fails at the limit, keeping its status
// and headers, at a cost of about the limit.
TEST(PixmereFetch, TakesALargePreviewWholeAndFailsOnAnEndlessAnswer) {
    qeltest::LoopbackServer server;
    std::string preview(6 << 20, '\0');
    std::ranges::generate(preview, [random = std::minstd_rand()]() mutable { return static_cast<char>(random()); });
    server.On("GET", "/preview", HttpReply{200, preview, {{"Content-Type", "video/mp4"}}});
    const qelnet::ResponsePtr whole = FetchResponseForURL(server.Url("/preview"));
    EXPECT_TRUE(whole->HasSuccessStatus());
    EXPECT_EQ(whole->GetError(), qelnet::Error::kNone);
    EXPECT_TRUE(qelnet::GetBytes(whole->GetPayload()) == preview);

    constexpr std::size_t kBound = 2 * qelnet::kDefaultMaxBodySize; // The server stops by itself after so many bytes.
    server.On("GET", "/endless", HttpReply::Endless(kBound, {}, 200));
    // Begins after the preview has been fetched, so that its memory is not counted as growth.
    const qeltest::PeakMemory peak;
    const qelnet::ResponsePtr cut = FetchResponseForURL(server.Url("/endless"));
    EXPECT_FALSE(cut->HasSuccessStatus());
    EXPECT_EQ(cut->GetError(), qelnet::Error::kBodyTooLarge);
    EXPECT_EQ(cut->GetStatusCode(), 200);
    // No length was announced, so the limit can be noticed only while the body is being read.
    EXPECT_EQ(cut->GetHeader("TRANSFER-ENCODING"), "chunked");
    EXPECT_FALSE(cut->GetPayload());
    // Bytes shifted by 11 give half the limit in KiB, so three times that is one and a half
    // limits: a limit of 8 MiB would allow 12288 KiB. Keeping all the server sends, two limits,
    // would exceed it.
    EXPECT_LT(peak.GrowthKiB(), static_cast<long>(3 * (qelnet::kDefaultMaxBodySize >> 11)) * qeltest::kSanitizerFactor);
}

// Fetches at once whose servers never stop sending are each cut at their own limit, not before, and cost the host about
// that limit each, and the storage that is kept for the next ones; not also the buffers that each outgrew on its way.
TEST(PixmereFetch, EndlessAnswersAtOnceEachCostAboutTheirOwnLimit) {
    constexpr long kMostKiBEach = 40 << 10;
    // Each fetch waits until its answer is cut, however long a slow build takes to carry them all.
    qelcore::debug::DebugDatabase::Instance().SetEntry("Graphics.PixmereQueryTimeout", "-1");
    qeltest::LoopbackServer server;
    qeltest::SentCounts sent;
    // Sends up to four times the limit, so that an answer which is not cut would be far over, and
    // records how much went out for each.
    server.On("GET", "/endless", HttpReply::Endless(4 * qelnet::kDefaultMaxBodySize, sent.Adder(), 200));
    for (std::size_t atOnce : {32, 64}) {
        atOnce /= qeltest::kSanitizerFanOutDivisor;
        SCOPED_TRACE(atOnce);
        // Sized beforehand, so each thread writes to its own element without a lock and the
        // elements do not move.
        std::vector<qelnet::ResponsePtr> cut(atOnce);
        const qeltest::PeakMemory peak;
        {
            // The inner scope joins all fetches before their results and the peak are read.
            std::vector<std::jthread> fetches;
            for (qelnet::ResponsePtr& each : cut) {
                fetches.emplace_back([&] { each = FetchResponseForURL(server.Url("/endless")); });
            }
        }
        for (const qelnet::ResponsePtr& each : cut) {
            EXPECT_EQ(each->GetError(), qelnet::Error::kBodyTooLarge);
        }
        const long growth = peak.GrowthKiB();
        std::printf("%zu endless fetches at once: %ld KiB\n", atOnce, growth);
        // The bound grows with the number of fetches: 32 may take 32 times 40 MiB, or 1280 MiB,
        // and 64 twice that, before the sanitizer factor.
        EXPECT_LT(growth, static_cast<long>(atOnce) * kMostKiBEach * qeltest::kSanitizerFactor);
        const std::vector<std::size_t> sentEach = sent.WaitFor(atOnce);
        EXPECT_EQ(sentEach.size(), atOnce);
        for (const std::size_t bytes : sentEach) {
            // At least a full limit was sent for each, so no fetch was cut early because others
            // were running.
            EXPECT_GE(bytes, qelnet::kDefaultMaxBodySize);
        }
        // Empties the counts, since the next round waits for its own number of them.
        sent.Take();
    }
}

} // namespace
} // namespace qelappsupport::pixmere

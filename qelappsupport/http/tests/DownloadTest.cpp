// Downloads that run to their end: what they ask of the server, what they make of its answers, and their files.

#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelappsupport/http/tests/DownloadFixture.h>
#include <qelappsupport/http/tests/FileFault.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/threads/Gate.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Patience.h>
#include <tests/support/Wait.h>

#include <fmt/core.h>

#include <limits>

namespace qelappsupport::http {
namespace {

namespace fs = std::filesystem;
using namespace qeltest;
using namespace std::chrono_literals;
using qelcore::filesupport::File;
using testing::IsNotSubstring;
using testing::IsSubstring;

TEST(Download, ReplacesTheOutputAndReportsEachStep) {
    Scene scene;
    Names tooltips;
    float lastValue = 0;
    std::string order;
    // A chunk of 4500 bytes holds the whole remote file, so one progress step is due and the order
    // string below can be compared exactly.
    scene.mManager = boost::make_shared<HTTPDownloadManager>(5, 4500);
    // Prepare makes the stream without starting it, so all four slots are connected before the
    // first request goes out. Start would leave a gap in which signals could be missed.
    scene.Prepare({}, {{"X-Key", "k"}});
    scene.mStream->mProgressSignal.connect([&](const auto&, const HTTPDownloadStreamPtr& inStream) {
        order += fmt::format("stream at {}, ", inStream->Progress());
        lastValue = inStream->GetProgressItem()->GetValue();
        tooltips.insert(qelcore::string::UTF16to8(inStream->GetProgressItem()->GetToolTip()));
    });
    scene.mManager->mProgressSignal.connect([&](auto&, auto&) { order += "manager, "; });
    scene.mStream->mCompletedSignal.connect([&](auto&, auto&) { order += "completed, "; });
    scene.mManager->mRemovedSignal.connect([&](auto&, auto&) { order += "removed"; });
    scene.mStream->StartDownload();
    scene.mItem = scene.mStream->GetProgressItem();

    scene.ExpectSuccess();
    // The scene's own completion slot was connected first, in Prepare, so ExpectSuccess can return
    // before the slots here have run. The flush has to come before the strings are read, since
    // other threads may still be adding to them.
    scene.mManager->FlushAllDownloads();
    EXPECT_EQ(order, "stream at 1, manager, completed, removed");
    // During the last progress signal the stream already counts all its bytes, while the item
    // stands at 0.99. It shows 1 only once the download has completed, so a full bar means that
    // the output is in place.
    EXPECT_EQ(lastValue, 0.99F);
    // 4500 / 1024 = 4.39. The set holds one entry because each report had the same text.
    EXPECT_EQ(tooltips, Names{"Downloaded 4.39 KB of 4.39 KB"});
    EXPECT_EQ(scene.mItem->GetValue(), 1);
    EXPECT_EQ(scene.mItem->GetTitle(), u"movie.mp4");
    EXPECT_EQ(HTTPDownloadStream::GetOrCreateProgressCategory()->GetTitle(), u"Download File");
    for (const HttpRequest& request : scene.mServer.Requests()) {
        EXPECT_EQ(request.Header("X-Key"), "k");
    }

    // A stream starts once: a second start throws, even after success. A manager refuses a chunk
    // size of zero in its constructor, before any download could divide by it.
    const AssertionRecorder assertions;
    EXPECT_THROW(scene.mStream->StartDownload(), std::runtime_error);
    EXPECT_THROW(HTTPDownloadManager(5, 0), std::invalid_argument);
}

TEST(Download, TwoLargeFilesShareTheTokensThroughRedirectsDisorderAndA503) {
    constexpr std::size_t kTokens = 3;
    // In chunks of 256 KiB (262144 bytes), `a` makes eleven full chunks and one of 116417 bytes,
    // and `b` makes exactly eight.
    const std::map<std::string, RangedFile> files{{"/a", {RandomBytes(3'000'001, 1)}},
                                                  {"/b", {RandomBytes(2 << 20, 2)}}};
    ManualClock clock;
    const TempDir folder;
    std::atomic<bool> wasUnavailable = false;

    // Only chunks reach the mirror, so what it sees at once is what the tokens allow.
    LoopbackServer mirror;
    mirror.On("GET", "*", [&](const HttpRequest& inRequest) {
        // 524288 is 2 * 262144, the start of a third chunk, in whichever file asks first. The
        // range is tested before the exchange, so other chunks do not use up the flag, and the
        // exchange lets just one request see the 503 even if two handlers run at once.
        const bool unavailable = RangeOf(inRequest).starts_with("bytes=524288-") && !wasUnavailable.exchange(true);
        return unavailable ? HttpReply{503} : files.at(inRequest.mPath)(inRequest);
    });
    LoopbackServer origin;
    origin.On("GET", "*", [&](const HttpRequest& inRequest) { return files.at(inRequest.mPath)(inRequest); });
    origin.On("GET", "/moved/*", [&](const HttpRequest& inRequest) {
        // Cutting the six characters of "/moved" turns "/moved/a" into "/a". The probe is sent on
        // within the origin, by a relative location, and the chunks go to the mirror.
        const std::string name = inRequest.mPath.substr(6);
        return HttpReply::Redirect(IsChunk(inRequest) ? mirror.Url(name) : name);
    });

    // Held before the first download exists, so no chunk slips through. `a` must then fill all
    // three tokens before `b` is made, which has `b` start with none free.
    mirror.Hold();
    const auto manager = boost::make_shared<HTTPDownloadManager>(kTokens, 256 << 10);
    const auto a = manager->NewDownload(origin.Url("/moved/a"), File(folder / "a"), {}, true);
    ASSERT_TRUE(mirror.WaitForHeld(kTokens));
    const auto b = manager->NewDownload(origin.Url("/moved/b"), File(folder / "b"), {}, true);

    // The first chunk of `a` comes last of all.
    ASSERT_TRUE(WaitUntil([&] {
        // One request is let go in each round, and the first chunk of `a` is passed over. That
        // chunk keeps one token throughout, so the rest of both files goes through the other two.
        mirror.ReleaseOne([](const HttpRequest& inRequest) {
            return inRequest.mPath != "/a" || !RangeOf(inRequest).starts_with("bytes=0-");
        });
        // The chunk that got the 503 waits two seconds on the manual clock. Without this step its
        // retry would never be sent and the loop would not end.
        clock.Advance(2s);
        // Without its first chunk `a` can reach (3000001 - 262144) / 3000001 = 0.9126. With its
        // short last chunk missing too it would stand at 0.874, so passing 0.91 proves that the
        // other eleven are saved.
        return b->Succeeded() && a->Progress() > 0.91F;
    }));
    mirror.Release();
    ASSERT_TRUE(WaitUntil([&] { return a->Succeeded(); }));

    EXPECT_TRUE(ReadFile(folder / "a") == files.at("/a").mContent);
    EXPECT_TRUE(ReadFile(folder / "b") == files.at("/b").mContent);
    EXPECT_EQ(ListFolder(folder.Path()), (Names{"a", "b"}));
    // Each manager has one set of tokens for all its downloads: two downloads at once still reach
    // the mirror with three requests, not six.
    EXPECT_EQ(mirror.PeakConcurrency(), kTokens);
    // Twelve chunks of `a`, eight of `b`, and the one sent again after the 503. The probes went to
    // the origin.
    EXPECT_EQ(mirror.RequestCount(), 12 + 8 + 1);
}

// A download's chunks take their turns from one place in the queue, which they keep until the last has a token: one
// left behind would wait for good, so each round waits a few seconds, not the usual patience.
TEST(Download, AsksForEveryChunkAsSoonAsATokenIsFree) {
    constexpr std::chrono::seconds kPrompt{10};
    struct Row {
        std::uint32_t mTokens;
        std::size_t mChunks;
    };
    for (const Row row : {Row{1, 1}, Row{4, 4}, Row{3, 7}, Row{5, 2}}) {
        // A token that went back twice would hang the download, and the scene's end with it.
        qeltest::RunWithin(2 * kPrompt, [&] {
            SCOPED_TRACE(fmt::format("{} tokens, {} chunks", row.mTokens, row.mChunks));
            Scene scene;
            const auto size = static_cast<std::uint32_t>(scene.mRemote.mContent.size());
            // Rounded up, so that the file splits into the wanted number of chunks: for 7, (4500 +
            // 6) / 7 = 643, and six chunks of 643 leave 642 for the last. Rounding up cannot give
            // every count, hence the check that follows.
            const std::uint32_t chunkSize = (size + row.mChunks - 1) / row.mChunks;
            ASSERT_EQ((size + chunkSize - 1) / chunkSize, row.mChunks);
            scene.mManager = boost::make_shared<HTTPDownloadManager>(row.mTokens, chunkSize);
            scene.mServer.Hold(IsChunk);
            scene.Start();
            for (std::size_t asked = 0; asked < row.mChunks;) {
                // With 3 tokens and 7 chunks the rounds are 3, 3 and 1; with 5 tokens and 2 chunks
                // there is one round of 2. Expecting a full set of tokens in the last round would
                // wait for requests that never come.
                const std::size_t atOnce = std::min<std::size_t>(row.mTokens, row.mChunks - asked);
                // A failed ASSERT leaves only this lambda, so the remaining rows still run.
                ASSERT_TRUE(scene.mServer.WaitForHeld(atOnce, kPrompt)) << "after " << asked << " chunks";
                for (std::size_t released = 0; released < atOnce; ++released) {
                    ASSERT_TRUE(scene.mServer.ReleaseOne());
                }
                asked += atOnce;
            }
            scene.ExpectSuccess();
            EXPECT_EQ(scene.mServer.RequestCount(), row.mChunks + 1);
        });
    }
}

TEST(Download, RetriesFiveTimesWithDoublingWaits) {
    ManualClock clock;
    Scene scene;
    scene.mServer.On("GET", "/file", HttpReply::HangUp());
    scene.Start();
    // A pending timer shows that the first attempt has already met the hang-up. Only then may the
    // answer change, or that attempt could get the 599 instead and the case of no answer at all
    // would go untested.
    ASSERT_TRUE(clock.WaitForTimers());
    scene.mServer.On("GET", "/file", HttpReply{599, "busy"});
    for (const auto wait : {2s, 4s, 8s, 16s, 32s}) {
        // The clock moves only here, so each wait is read exactly and the test takes no real
        // minute. The waits add up to 62 seconds.
        EXPECT_EQ(clock.AdvanceToNextTimer(), wait);
    }
    // The status gives the body of the last answer, not the hang-up that came first. One attempt
    // and five retries make the six requests.
    scene.ExpectFailure("Failed: busy");
    EXPECT_EQ(scene.mStream->Failed()->GetStatusCode(), 599);
    EXPECT_EQ(scene.mServer.RequestCount(), 6);
}

// An answer whose body and Content-Range are set apart, so that they can contradict each other.
// The default of one byte suits a probe, which asks for bytes=0-0.
HttpReply Partial(const std::string& inContentRange, std::size_t inBodySize = 1) {
    return {206, std::string(inBodySize, 'x'), {{"Content-Range", inContentRange}}};
}

TEST(Download, FailsAtOnceOnABadAnswerToTheProbe) {
    const ManualClock clock; // A retry would never come.
    // The probe must yield a usable total size. An empty 200, a 206 without Content-Range, an
    // unknown total and a malformed one all end as no size. A negative total ends like a huge one,
    // as too many chunks, and not as no size.
    const std::pair<HttpReply, std::string> cases[] = {
        {{404, "no such file"}, "Failed: no such file"},
        {{200, ""}, "Failed: outSize <= 0"},
        {{206, "x"}, "Failed: outSize <= 0"},
        {Partial("bytes 0-0/*"), "Failed: outSize <= 0"},
        {Partial("bytes 0-0//4500"), "Failed: outSize <= 0"},
        {Partial("bytes 0-0/18446744073709551615"), "Failed: too many chunks"},
        {Partial("bytes 0-0/-1000"), "Failed: too many chunks"},
        {HttpReply::Redirect("file:///etc/passwd"), "other than an http or https URL"},
        {{302}, "other than an http or https URL"},
    };
    for (const auto& [reply, status] : cases) {
        SCOPED_TRACE(status);
        Scene scene;
        scene.mServer.On("GET", "/file", reply);
        scene.Start();
        scene.ExpectFailure(status);
        // The one request is the probe: no retry, no chunk, and for the redirects no further hop.
        EXPECT_EQ(scene.mServer.RequestCount(), 1);
    }

    Scene larger;
    // Chunks of 1 GiB make about 931 million of them for 10^18 bytes, few enough to pass the check
    // on their number. The download then gets as far as the disk, and must fail there without
    // leaving its temporary file behind.
    larger.mManager = boost::make_shared<HTTPDownloadManager>(2, 1 << 30);
    larger.mServer.On("GET", "/file", Partial("bytes 0-0/1000000000000000000"));
    larger.Start();
    larger.ExpectFailure("No space left");

    Scene refused;
    refused.Start("ftp://127.0.0.1/file");
    refused.ExpectFailure("Failed: error_code=1");
}

TEST(Download, FailsOnAChunkThatIsNotTheOneAskedFor) {
    const ManualClock clock;
    const AssertionRecorder assertions;
    // The cases follow the order of the checks: an empty body, then its length, then the range.
    // The 1000-byte bodies have the right length, so only Content-Range gives them away: another
    // start, another end, another total, or none at all.
    const std::pair<HttpReply, std::string> cases[] = {
        {{416, "no such range"}, "Failed: no such range"},
        {Partial("bytes 1000-1999/4500", 0), "Failed: body.empty()"},
        {Partial("bytes 1000-1999/4500", 999), "Failed: inBodySize != inSize"},
        {Partial("bytes 0-999/4500", 1000), "Failed: content range mismatch"},
        {Partial("bytes 1000-2000/4500", 1000), "Failed: content range mismatch"},
        {Partial("bytes 1000-1999/45000", 1000), "Failed: content range mismatch"},
        {{200, std::string(1000, 'x')}, "Failed: content range mismatch"},
        // Under the manual clock a retry would never come.
        {HttpReply::Redirect("file:///etc/passwd"), "Failed: redirect to something other than an http or https URL"},
    };
    for (const auto& [reply, status] : cases) {
        SCOPED_TRACE(status);
        Scene scene;
        scene.mServer.On("GET", "/file", [remote = scene.mRemote, reply = reply](const HttpRequest& inRequest) {
            // Only the second of the five chunks is answered wrongly. One bad chunk must fail the
            // whole download, though the others arrive intact.
            return RangeOf(inRequest) == "bytes=1000-1999" ? reply : remote(inRequest);
        });
        scene.Start();
        scene.ExpectFailure(status);
    }
}

// Redirects that stay http but never end are a passing fault of the server, tried again like no answer; only one that
// leaves http and https fails at once.
TEST(Download, RetriesAChunkWhoseRedirectsGiveOut) {
    ManualClock clock;
    Scene scene;
    const auto remote = scene.mRemote;
    scene.mServer.On("GET", "/file", [remote](const HttpRequest& inRequest) {
        // Relative to /file, the location "file" is /file again, so the chunk goes in circles
        // until the redirects run out.
        return RangeOf(inRequest) == "bytes=1000-1999" ? HttpReply::Redirect("file") : remote(inRequest);
    });
    scene.Start();
    // The loop must have given out and its retry be waiting before the good answer goes in.
    // Otherwise the first attempt might succeed and there would be no timer to advance to.
    ASSERT_TRUE(clock.WaitForTimers());
    scene.mServer.On("GET", "/file", remote);
    EXPECT_EQ(clock.AdvanceToNextTimer(), 2s);
    scene.ExpectSuccess();
}

// A server's answer without the header sends none.
HttpReply Tagged(HttpReply ioReply, const std::string& inETag, const std::string& inDate) {
    // Any tag that the answer already carries is dropped first, so that the case alone decides
    // which tag is sent, if one is.
    std::erase_if(ioReply.mHeaders, [](const auto& inField) { return inField.first == "ETag"; });
    for (const auto& [name, value] : {std::pair{"ETag", inETag}, std::pair{"Last-Modified", inDate}}) {
        if (!value.empty()) {
            ioReply.mHeaders.emplace_back(name, value);
        }
    }
    return ioReply;
}

// The tags decide where both answers carry one; else the dates, where both carry one.
TEST(Download, FailsIfTheTagsOrTheDatesShowThatTheRemoteFileWasReplaced) {
    struct Version {
        std::string mETag;
        std::string mDate;
    };
    // With the default chunk size the file comes in five answers, and pieces of two versions could
    // be mixed. In the rows with 4500 one answer brings the whole file, so a tag or date that
    // differs from the probe's does no harm and the download succeeds.
    const struct {
        Version mProbed, mFetched;
        std::string mFailure; // Empty: it succeeds.
        std::uint32_t mChunkSize = Scene::kChunkSize;
    } cases[] = {
        {{"a", ""}, {"b", ""}, "ETag mismatch"},
        {{"a", "Monday"}, {"b", "Tuesday"}, "ETag mismatch"},
        {{"a", "Monday"}, {"b", "Monday"}, ""}, // A mirror.
        {{"a", ""}, {"W/a", ""}, ""},
        {{"a", ""}, {"", ""}, ""},
        {{"", ""}, {"b", ""}, ""},
        {{"a", ""}, {"b", ""}, "", 4500},
        {{"", "Monday"}, {"", "Tuesday"}, "Last-Modified mismatch"},
        {{"a", "Monday"}, {"", "Tuesday"}, "Last-Modified mismatch"},
        {{"", "Monday"}, {"b", "Tuesday"}, "Last-Modified mismatch"},
        {{"", "Monday"}, {"", "Monday"}, ""},
        {{"", "Monday"}, {"", ""}, ""}, // Dated on some answers only.
        {{"", ""}, {"", "Tuesday"}, ""},
        {{"a", "Monday"}, {"a", "Tuesday"}, ""}, // A date that follows the clock.
        {{"", "Monday"}, {"", "Tuesday"}, "", 4500},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        Scene scene;
        scene.mManager = boost::make_shared<HTTPDownloadManager>(2, row.mChunkSize);
        scene.mServer.On("GET", "/file", [row, remote = scene.mRemote](const HttpRequest& inRequest) {
            // Only the chunk that ends the file gets the second version: bytes=4000-4499, or
            // bytes=0-4499 where there is one chunk. The probe and the other chunks get the first.
            const Version& version = RangeOf(inRequest).ends_with("-4499") ? row.mFetched : row.mProbed;
            return Tagged(remote(inRequest), version.mETag, version.mDate);
        });
        scene.Start();
        row.mFailure.empty() ? scene.ExpectSuccess() : scene.ExpectFailure("Failed: " + row.mFailure);
    }
}

// A server that sends no tag replaces its file with another of the same size while the chunks arrive.
TEST(Download, FailsIfTheDatesShowThatAnUntaggedRemoteFileWasReplacedOnTheWay) {
    constexpr std::size_t kSize = 2 << 20;
    // Both versions have the same size and no tag, so lengths and ranges agree throughout and only
    // the date can tell them apart.
    const RangedFile versions[] = {{RandomBytes(kSize, 1)}, {RandomBytes(kSize, 2)}};
    const std::string dates[] = {"Mon, 28 Dec 2026 09:00:00 GMT", "Tue, 29 Dec 2026 17:30:00 GMT"};
    std::atomic<int> answered = 0;
    Scene scene;
    scene.mManager = boost::make_shared<HTTPDownloadManager>(2, 256 << 10);
    scene.mServer.On("GET", "/file", [&](const HttpRequest& inRequest) {
        // IsChunk is tested first, so the probe is not counted. Of the eight chunks the first
        // three answers come from the old file and later ones from the new; the count is atomic
        // because handlers may run at once.
        const std::size_t version = IsChunk(inRequest) && ++answered > 3 ? 1 : 0;
        return Tagged(versions[version](inRequest), "", dates[version]);
    });
    scene.Start();
    scene.ExpectFailure("Failed: Last-Modified mismatch");
}

TEST(Download, FromAServerWithoutRangesWorksOnlyInOneChunk) {
    const ManualClock clock;
    const AssertionRecorder assertions;
    const std::string content = RandomBytes(1 << 20);
    {
        Scene scene;
        // The chunk is exactly as long as the file, so a 200 with the whole body is also the range
        // that was asked for.
        scene.mManager = boost::make_shared<HTTPDownloadManager>(2, 1 << 20);
        scene.mServer.On("GET", "/file", HttpReply{200, content});
        scene.Start();
        // ExpectSuccess would compare the output with the scene's own remote file, which this
        // server does not send.
        EXPECT_TRUE(scene.mCompletion->Await());
        scene.ExpectOnlyOutput(content);
    }
    // A request that read on to the cut would end without an answer, and wait for a retry that never comes.
    Scene scene;
    // Here the chunks are 1000 bytes long and each answer offers 1 MiB, cut one byte before its
    // end. The download must give up once the body outgrows the chunk, without waiting for the
    // rest.
    scene.mServer.On("GET", "/file", HttpReply{200, content, {}, content.size() - 1});
    scene.Start();
    scene.ExpectFailure("Failed: inBodySize != inSize");
}

TEST(Download, ProbeFollowsThreeRelativeRedirectsWithoutTheCallersHeaders) {
    const auto route = [](Scene& ioScene) {
        // The locations resolve as /4, /a/b/3, /a/b/2, /a/1, /file. From /a/b/3 that is three
        // redirects, the most that a probe follows; from /4 it is four, one too many.
        ioScene.mServer.On("GET", "/4", HttpReply::Redirect("a/b/3"));
        ioScene.mServer.On("GET", "/a/b/3", HttpReply::Redirect("2"));
        ioScene.mServer.On("GET", "/a/b/2", HttpReply::Redirect("../1"));
        ioScene.mServer.On("GET", "/a/1", HttpReply::Redirect("/file"));
    };
    Scene three;
    route(three);
    three.Start(three.mServer.Url("/a/b/3"), {{"Authorization", "secret"}});
    three.ExpectSuccess();
    // The probe's four requests come before any chunk, and each asks for the first byte: without the range a hop would
    // fetch the whole file, and pass here for a chunk.
    const std::vector<HttpRequest> requests = three.mServer.Requests();
    ASSERT_GE(requests.size(), 4u);
    for (std::size_t hop = 0; hop < 4; ++hop) {
        EXPECT_EQ(RangeOf(requests[hop]), "bytes=0-0") << requests[hop].mPath;
    }
    for (const HttpRequest& request : requests) {
        // The comparison works both ways: the first URL must get the header, and the later hops
        // must not, even on the same server. Chunks are exempt, since the probe's own redirects
        // are what is tested here.
        EXPECT_TRUE(IsChunk(request) || request.Header("Authorization").has_value() == (request.mPath == "/a/b/3"));
    }

    Scene four;
    route(four);
    four.Start(four.mServer.Url("/4"));
    four.ExpectFailure("Failed: too many redirects");
}

// The probe follows the location itself and the chunks leave it to the network layer; both must end up at one URL.
TEST(Download, TheProbeAndTheChunksFollowALocationAlike) {
    const ManualClock clock; // A retry would never come.
    Scene scene;
    // Of two Location headers the last one counts; taking the first would fail the download. The
    // one that counts has a space and a bare percent sign, which must go out as %20 and %25.
    scene.mServer.On("GET", "/start",
                     HttpReply{302, "", {{"Location", "file:///etc/passwd"}, {"Location", "moved dir/100%"}}});
    scene.mServer.On("GET", "/moved dir/100%", scene.mRemote);
    scene.Start(scene.mServer.Url("/start"));
    scene.ExpectSuccess();
    int moved = 0;
    for (const HttpRequest& request : scene.mServer.Requests()) {
        if (request.mTarget != "/start") {
            EXPECT_EQ(request.mTarget, "/moved%20dir/100%25");
            ++moved;
        }
    }
    // One probe and five chunks. The target is compared as it was sent, so a difference in
    // escaping between the two ways of following would show.
    EXPECT_EQ(moved, 1 + 5);
}

TEST(Download, TracesItsCourseWithoutSecrets) {
    const TraceRecorder traces("DownloadManager");
    Scene scene;
    // The secret stands in four places: the user part and the query of the first URL, the query of
    // the location, and the value of the cookie.
    scene.mServer.On("GET", "/signed",
                     HttpReply{302, "", {{"Location", "/file?sig=SECRET"}, {"Set-Cookie", "id=SECRET; Secure"}}});
    scene.Start("https://user:SECRET@" + scene.mServer.Host() + "/signed?key=SECRET");
    scene.ExpectSuccess();

    // These parts must be present, or the check for the secret would also pass on an empty trace.
    // The cookie's name may be shown, its value may not.
    for (const char* part : {"StartDownload: ", "/signed", "HandleGetAssetSize, status_code: 302, requestUID: ",
                             "SET-COOKIE=id=", "HandleGetRangePayload[4/5], status_code: 206", "Rename: "}) {
        EXPECT_PRED_FORMAT2(IsSubstring, part, traces.Text());
    }
    EXPECT_PRED_FORMAT2(IsNotSubstring, "SECRET", traces.Text());
}

// The lines of a failed answer are on by default, and reach standard error: of a URL in a header they give only the
// origin, since its path may name the user.
TEST(Download, TracesOnlyTheOriginOfAURLInTheHeadersOfAFailedAnswer) {
    const TraceRecorder traces("DownloadManager", 1);
    Scene scene;
    const std::string path = "/users/alice@example.com/avatar.jpg";
    scene.mServer.On("GET", "/gone",
                     HttpReply{404,
                               "no such file",
                               {{"Content-Location", scene.mServer.Url(path)},
                                {"Link", "<" + scene.mServer.Url(path) + ">; rel=\"next\""},
                                {"Location", "ftp://127.0.0.1" + path}}});
    scene.Start(scene.mServer.Url("/gone"));
    scene.ExpectFailure("Failed: no such file");

    // A header that is a plain https URL keeps its origin. A Link value, which wraps its URL in
    // other text, and an ftp location are masked whole.
    const std::string origin = "https://" + scene.mServer.Host();
    for (const std::string& part :
         {"CONTENT-LOCATION=" + origin, std::string("LINK=***"), std::string("LOCATION=***")}) {
        EXPECT_PRED_FORMAT2(IsSubstring, part, traces.Text());
    }
    EXPECT_PRED_FORMAT2(IsNotSubstring, "alice", traces.Text());
}

TEST(DownloadFiles, ADamagedTemporaryFileOrAFailedRenameFailsTheDownload) {
    // The file is gone, cut into its first chunk, or longer than the 4500 bytes it should have.
    const std::function<void(const Scene&)> damages[] = {
        [](const Scene& inScene) { fs::remove(inScene.mTempFile); },
        [](const Scene& inScene) { fs::resize_file(inScene.mTempFile, 500); },
        [](const Scene& inScene) { fs::resize_file(inScene.mTempFile, 5000); },
    };
    for (const auto& damage : damages) {
        Scene fetching;
        // Chunks 0 and 2 are already saved and 1 and 3 still held, so the damage falls between
        // writes and the chunks that come after it have to notice.
        fetching.StartAndStall();
        damage(fetching);
        fetching.mServer.Release();
        fetching.ExpectFailure("Failed: temporary file mismatch");

        Scene joining;
        joining.mManager = boost::make_shared<HTTPDownloadManager>(1, 4500);
        // With one chunk, the progress signal comes after the last bytes and before completion, so
        // the damage falls just before the download finishes.
        joining.mManager->mProgressSignal.connect([&](auto&, auto&) { damage(joining); });
        joining.Start();
        joining.ExpectFailure("No such file");
    }

    Scene scene;
    fs::remove(scene.mOutput);
    // A folder with something in it now stands where the output should go, and a file cannot be
    // renamed over it. The download must fail, leave the folder as it was and take its temporary
    // file away. ExpectFailure does not fit, as it reads the output as a file.
    WriteFile(scene.mOutput / "inside", "kept");
    scene.Start();
    EXPECT_FALSE(scene.mCompletion->Await());
    EXPECT_EQ(ReadFile(scene.mOutput / "inside"), "kept");
    EXPECT_EQ(ListFolder(scene.mFolder.Path()), Names{"movie.mp4"});
}

TEST(DownloadFiles, AWriteThatFailsLateKeepsTheOldOutput) {
    // Both calls come after writes that seemed to succeed. The old output may be replaced only
    // when sync and close have both reported success.
    for (const auto call : {FileFault::Call::kSync, FileFault::Call::kClose}) {
        Scene scene;
        const FileFault fault(call, scene.mTempFile);
        scene.Start();
        scene.ExpectFailure("Input/output error");
    }
}

TEST(DownloadFiles, APauseDuringTheSyncDoesNotHideItsFailure) {
    Scene scene;
    qelcore::threads::OpenOnceGate syncing;
    qelcore::threads::OpenOnceGate paused;
    // The hook stops the download inside its sync: it tells the test that the sync has begun, then
    // waits until the pause has been made.
    const FileFault fault(FileFault::Call::kSync, scene.mTempFile, [&] {
        syncing.Open();
        paused.PassThrough();
    });
    scene.Start();
    EXPECT_TRUE(syncing.PassThroughFor(kPatience));
    // The pause is accepted while the sync is still blocked. Opening the gate first would let the
    // sync end before the pause, and the case would not arise.
    EXPECT_EQ(scene.Request(utility::ProgressState::kPaused), utility::ProgressState::kPaused);
    paused.Open();
    scene.Request(utility::ProgressState::kResumed);
    scene.ExpectFailure("Input/output error");
}

TEST(DownloadFiles, LiveAndPausedDownloadsToOneOutputKeepTheirBytesApart) {
    for (const bool paused : {false, true}) {
        Scene scene;
        scene.StartAndStall();
        if (paused) {
            scene.Request(utility::ProgressState::kPaused);
        }

        // Other bytes and another length than the first download's, so that any mixing of the two
        // shows in the output. A separate manager shares neither tokens nor state with the first;
        // only the output path is common.
        const RangedFile other{RandomBytes(900, 2)};
        scene.mServer.On("GET", "/other", other);
        const auto manager = boost::make_shared<HTTPDownloadManager>(1, Scene::kChunkSize);
        const auto second = manager->NewDownload(scene.mServer.Url("/other"), File(scene.mOutput), {}, true);
        ASSERT_TRUE(WaitUntil([&] { return second->Succeeded(); }));
        EXPECT_TRUE(ReadFile(scene.mOutput) == other.mContent);

        scene.mServer.Release();
        // In the unpaused round this asks a running download to resume, which must do no harm. The
        // first download ends last, so its content is the one that stays.
        scene.Request(utility::ProgressState::kResumed);
        scene.ExpectSuccess();
    }
}

TEST(DownloadFiles, ALeftoverIsCutToSizeAndALinkIsNotFollowed) {
    Scene stale;
    // Twice the size of the download. If the leftover were only written over, 4500 old bytes would
    // stay behind the new ones.
    WriteFile(stale.mTempFile, std::string(9000, 'x'));
    stale.Start();
    stale.ExpectSuccess();

    for (const bool symbolic : {true, false}) {
        Scene scene;
        const fs::path victim = scene.mFolder / "victim";
        WriteFile(victim, "kept");
        // Writing through either kind of link would change the victim, so the download must put a
        // file of its own in the link's place.
        symbolic ? fs::create_symlink(victim, scene.mTempFile) : fs::create_hard_link(victim, scene.mTempFile);
        scene.Start();
        // ExpectSuccess would fail here, since the victim lies in the folder beside the output.
        EXPECT_TRUE(scene.mCompletion->Await());
        EXPECT_TRUE(ReadFile(scene.mOutput) == scene.mRemote.mContent);
        EXPECT_EQ(ReadFile(victim), "kept");
    }
}

TEST(DownloadState, KeepsItsFormAndSurvivesTheRoundTrip) {
    // The text holds what a careless conversion would lose: a size beyond 32 bits, a repeated
    // header name whose order counts, quotes inside the tag, a non-ASCII path and a fraction of a
    // second.
    const std::string text =
        R"({"mChunks":[{"mComplete":true,"mEndByte":3,"mStartByte":0}],"mDownloadedSize":4,"mETag":"\"1\"",)"
        R"("mHeaders":[["A","2"],["A","1"]],"mOutput":"/d/é","mSize":5000000000,)"
        R"("mStarted":"2025-Mar-07 14:05:09.250000","mTempFile":"/d/t","mUrl":"https://files.invalid/a"})";
    HTTPDownloadState state = ReadDownloadStateJSON(text);
    EXPECT_EQ(WriteDownloadStateJSON(state), text);

    // Enough chunks to be converted in parallel.
    for (std::uint64_t start = 4; start < 4000; start += 4) {
        // This adds 999 chunks to the one that was read. Some are complete and some not, so a
        // chunk that came back in the wrong place would show.
        state.mChunks.push_back({start, start + 3, start % 3 == 0});
    }
    state.mStarted = {};
    EXPECT_TRUE(ReadDownloadStateJSON(WriteDownloadStateJSON(state)) == state);

    const AssertionRecorder assertions;
    EXPECT_EQ(ReadDownloadStateJSON(R"({"mSize":7})").mSize, 7);
    // A state has nine fields, and each of the eight missing ones is reported once while the read
    // still goes through. The count has to be taken before the next reads add to it.
    EXPECT_EQ(assertions.Count(), 8);
    EXPECT_THROW(ReadDownloadStateJSON("[]"), boost::bad_any_cast);
    // The month may be a name or a number, and both must give the same time.
    EXPECT_EQ(ReadDownloadStateJSON(R"({"mStarted":"2025-03-07 14:05:09"})").mStarted,
              ReadDownloadStateJSON(R"({"mStarted":"2025-Mar-07 14:05:09"})").mStarted);
    EXPECT_THROW(ReadDownloadStateJSON(R"({"mStarted":"2025-Mar-9999999 14:05:09"})"), std::invalid_argument);
}

// A pause writes the chunks straight as text, which must be just what the JSON writer makes of them.
TEST(DownloadState, WritesItsChunksAsTheJSONWriterWould) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    std::vector<HTTPChunk> many;
    for (std::uint64_t start = 0; start < 3000; ++start) {
        // The shift spreads the offsets from 0 to about 3.3 * 10^15, so the numbers vary widely in
        // length; the last is far from overflowing 64 bits.
        many.push_back({start << 40, (start << 40) + 7, start % 2 == 0});
    }
    // No chunks, one of a single byte, the largest offset that 64 bits can hold, and a long list.
    // The largest would be spoilt by a detour through a signed or floating-point number.
    const std::vector<HTTPChunk> cases[] = {{}, {{0, 0}}, {{0, 9, true}, {10, kMost}, {kMost, kMost, true}}, many};
    for (const std::vector<HTTPChunk>& chunks : cases) {
        const HTTPDownloadState state{
            .mUrl = "https://files.invalid/a",
            .mHeaders = {{"A", "1"}},
            .mOutput = File("/d/o"),
            .mSize = kMost,
            .mETag = R"("1")",
            .mChunks = chunks,
            .mTempFile = File("/d/t"),
        };
        const std::string text = WriteDownloadStateJSON(state);
        const qelcore::serialization::JSONValuePtr value = qelcore::serialization::JSONParse(text);
        ASSERT_TRUE(value) << text.substr(0, 200);
        // Parsing the text and writing it again must give the same bytes, so spacing, key order
        // and number format are checked too. Reading the state back, as below, would not notice a
        // difference in those.
        EXPECT_TRUE(qelcore::serialization::GetJSONUTF8String(*value) == text) << text.substr(0, 200);
        EXPECT_TRUE(ReadDownloadStateJSON(text) == state);
    }
}

} // namespace
} // namespace qelappsupport::http

// Downloads that are paused, resumed, cancelled or flushed on their way.

#include <qelappsupport/corvex/defer.h>
#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelappsupport/http/tests/DownloadFixture.h>
#include <qelappsupport/http/tests/FileFault.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelcore/debug/TraceObserver.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/threads/Gate.h>
#include <qelcore/threads/MainThread.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Nginx.h>
#include <tests/support/Patience.h>
#include <tests/support/PrivateDisk.h>

#include <fmt/core.h>

#include <deque>
#include <future>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>

namespace qelappsupport::http {
namespace {

namespace fs = std::filesystem;
using namespace qeltest;
using namespace std::chrono_literals;
using qelcore::filesupport::File;
using enum utility::ProgressState;

// Callers take RequestCount() just before the step under test and pass it as the index of the
// first request to look at. The ranges are compared without regard to order, because chunks that
// are fetched side by side can reach the server in any order.
Names RangesSince(const LoopbackServer& inServer, std::size_t inFirstRequest) {
    Names ranges;
    const std::vector<HttpRequest> requests = inServer.Requests();
    for (std::size_t i = inFirstRequest; i < requests.size(); ++i) {
        ranges.insert(RangeOf(requests[i]));
    }
    return ranges;
}

// The returned pointer addresses the characters but shares ownership of the whole string, through
// the aliasing constructor. The copy of the text therefore lives as long as anyone holds the
// state, even when the caller passed a temporary.
boost::shared_ptr<void> AsPauseState(const std::string& inText) {
    const auto text = boost::make_shared<std::string>(inText);
    return {text, text->data()};
}

TEST(DownloadPause, DirectPauseDropsTheSlotsAndResumeFetchesOnlyWhatIsMissing) {
    // The name ends in 0xE9, which begins a UTF-8 sequence that nothing completes, so the pause
    // and the resume also have to work for an output whose name UTF-8 cannot spell.
    Scene scene("not utf-8 \xE9");
    scene.StartAndStall();
    // A direct pause retires the stream and hands out another one that carries the same progress
    // item. Whoever wants to go on with the download has to use the replacement from here on.
    const HTTPDownloadStreamPtr replacement = scene.mStream->PauseDownload();
    EXPECT_EQ(scene.mItem->GetProgressState(), kPaused);
    EXPECT_EQ(replacement->GetProgressItem(), scene.mItem);
    // Chunks 0 and 2 are on disk.
    EXPECT_FLOAT_EQ(replacement->Progress(), 2000.0F / 4500);
    EXPECT_EQ(replacement->Progress(), scene.mItem->GetValue());

    // None of these reaches the paused download.
    EXPECT_FALSE(scene.mStream->PauseDownload());
    // A stream that is already paused has nothing to pause, and the call answers with null instead
    // of a second replacement.
    EXPECT_FALSE(replacement->PauseDownload());
    scene.mStream->CancelDownload();
    scene.mStream.reset();
    // Without an argument the flush leaves paused downloads alone; PausedDownloads::kCancel is
    // what makes it end them too, as the cancel tests do.
    scene.mManager->FlushAllDownloads();

    scene.mServer.Release();
    const std::size_t before = scene.mServer.RequestCount();
    // The new completion is connected before the resume, since one connected later could miss the
    // end. The old one is kept aside to show that the slots of the retired stream are not called.
    const Completion dropped = *std::exchange(scene.mCompletion, Completion(replacement));
    scene.mManager->ResumeDownload(replacement, true);
    // Resuming a second time must change nothing: the download is already on its way.
    scene.mManager->ResumeDownload(replacement, true);
    scene.ExpectSuccess();
    // The one-byte range is the probe that asks for the size and the tag again. Of the five
    // chunks, 0-999 and 2000-2999 were saved before the pause and so are not asked for again; the
    // last one is short, because 4500 is no multiple of 1000.
    EXPECT_EQ(RangesSince(scene.mServer, before),
              (Names{"bytes=0-0", "bytes=1000-1999", "bytes=3000-3999", "bytes=4000-4499"}));
    EXPECT_EQ(replacement->Progress(), 1);
    EXPECT_EQ(dropped.Count(), 0);
}

TEST(DownloadPause, ThroughTheItemKeepsTheSlotsAndDoesOnlyWhatIsAsked) {
    Scene scene;
    scene.StartAndStall();
    // Request returns the item's state after the call. A resume of a download that is not paused,
    // and a request for a state that is neither paused nor resumed, both leave it as it was.
    EXPECT_EQ(scene.Request(kResumed), kNormal);
    EXPECT_EQ(scene.Request(kWaiting), kNormal);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(scene.Request(kPaused), kPaused);
        EXPECT_EQ(scene.Request(kWaiting), kPaused);
        EXPECT_EQ(scene.Request(kResumed), kResumed);
    }
    scene.mServer.Release();
    scene.ExpectSuccess();
    // Unlike a direct pause, one through the item keeps the stream's slots connected, so the
    // completion made before the start still hears the end, and hears it once despite three
    // rounds.
    EXPECT_EQ(scene.mCompletion->Count(), 1);
}

TEST(DownloadPause, ResumeFailsIfTheRemoteOrTheTemporaryFileHasChanged) {
    // Each change is made while the download is paused, and the text beside it is the part of the
    // failure message that names what no longer matches.
    const std::pair<std::function<void(Scene&)>, std::string> cases[] = {
        {[](Scene& ioScene) { ioScene.mServer.On("GET", "/file", RangedFile{RandomBytes(4501)}); }, "size"},
        {[](Scene& ioScene) {
             // The length stays 4500, so only the tag can give this change away.
             ioScene.mServer.On("GET", "/file", RangedFile{RandomBytes(4500), "2"});
         },
         "ETag"},
        {[](Scene& ioScene) { fs::remove(ioScene.mTempFile); }, "temporary file"},
        {[](Scene& ioScene) { fs::resize_file(ioScene.mTempFile, 500); }, "temporary file"},
    };
    for (const auto& [change, what] : cases) {
        Scene scene;
        scene.StartAndStall();
        scene.Request(kPaused);
        scene.mServer.Release();
        // The change has to fall between the pause and the resume, because the resume is what
        // compares the server and the temporary file with what the pause remembered.
        change(scene);
        scene.Request(kResumed);
        scene.ExpectFailure("Failed: resume failed due to " + what + " mismatch");
    }
}

TEST(DownloadPause, AResumeThatFailsAtOnceLeavesTheItemFailed) {
    Scene scene;
    // With every request held, the pause comes while the download still waits for its first
    // answer.
    scene.mServer.Hold();
    scene.Start();
    scene.Request(kPaused);
    fs::remove_all(scene.mFolder.Path());
    // The folder is gone, so the resume fails inside the call and the item goes straight to
    // failed, without passing through resumed. A later pause must not lift it out of that state.
    EXPECT_EQ(scene.Request(kResumed), kFailed);
    EXPECT_FALSE(scene.mCompletion->Await());
    EXPECT_EQ(scene.Request(kPaused), kFailed);
}

TEST(DownloadPause, AGivenStateResumesAFileThatAnotherManagerLeft) {
    Scene scene;
    scene.StartAndStall();
    scene.Request(kPaused);
    scene.mServer.Release();
    // Work that is still running may hold the manager too. Once the scene has the last reference,
    // the assignment below really destroys it, and nothing of the old download is left to compete
    // for the temporary file.
    ASSERT_TRUE(WaitUntil([&] { return scene.mManager.use_count() == 1; }));
    scene.mManager = boost::make_shared<HTTPDownloadManager>(2, Scene::kChunkSize);
    const std::size_t before = scene.mServer.RequestCount();

    // Only the first chunk is marked as complete, although the stalled download had also saved the
    // third. The state decides what is fetched, so every range but 0-999 may be asked for again.
    HTTPDownloadState state{
        .mUrl = scene.mServer.Url("/file"),
        .mOutput = File(scene.mOutput),
        .mSize = 4500,
        .mETag = scene.mRemote.mETag,
        .mChunks = {{0, 999, true}, {1000, 1999}, {2000, 2999}, {3000, 3999}, {4000, 4499}},
        .mTempFile = File(scene.mTempFile),
    };
    scene.Prepare();
    // A text that is no JSON is refused by a throw and leaves the stream unused, so the same
    // stream can take the proper state two lines on.
    EXPECT_ANY_THROW(scene.mManager->ResumeDownload(scene.mStream, AsPauseState("{"), true));
    EXPECT_FALSE(scene.mItem->DoCancelProgress()); // The paused stream went with its manager.
    scene.mManager->ResumeDownload(scene.mStream, AsPauseState(WriteDownloadStateJSON(state)), true);
    scene.ExpectSuccess();
    EXPECT_FALSE(RangesSince(scene.mServer, before).contains("bytes=0-999"));
    // A stream that has already ended cannot take a state any more.
    EXPECT_ANY_THROW(scene.mManager->ResumeDownload(scene.mStream, AsPauseState(WriteDownloadStateJSON(state)), true));

    // Laid out by a manager with another chunk size.
    state.mChunks = {{0, 1499, true}, {1500, 2999}, {3000, 4499}};
    scene.Prepare();
    scene.mManager->ResumeDownload(scene.mStream, AsPauseState(WriteDownloadStateJSON(state)), true);
    // The three chunks cover all 4500 bytes in order, so the state itself is accepted. With chunks
    // of 1000 bytes the file has five, though, and that difference ends the download through its
    // completion instead of throwing from the call.
    EXPECT_FALSE(scene.mCompletion->Await());
    EXPECT_EQ(scene.mStream->Failed()->GetPayloadAsUTF8String(), "resume failed due to number of chunks mismatch");
}

// What a pause after the first two chunks of the scene's download leaves: the state, and in its temporary file the
// leftover, which this returns.
std::string PauseAfterTwoChunks(const Scene& inScene, HTTPDownloadState& outState) {
    // The temporary file has its full length from early on, with the chunks at their final
    // offsets. Here 2000 bytes are real and the remaining 2500 are zeros, which makes 4500.
    const std::string leftover = inScene.mRemote.mContent.substr(0, 2000) + std::string(2500, '\0');
    WriteFile(inScene.mTempFile, leftover);
    // The three accounts of the progress have to agree: the downloaded size of 2000, the two
    // chunks marked as complete, and the real bytes at the front of the file.
    outState = {
        .mUrl = inScene.mServer.Url("/file"),
        .mOutput = File(inScene.mOutput),
        .mSize = 4500,
        .mETag = inScene.mRemote.mETag,
        .mDownloadedSize = 2000,
        .mChunks = {{0, 999, true}, {1000, 1999, true}, {2000, 2999}, {3000, 3999}, {4000, 4499}},
        .mTempFile = File(inScene.mTempFile),
    };
    return leftover;
}

// JSON cannot spell a name that is not UTF-8, so a state spells such an output's files as it would spell those of
// another name beside it. The download keeps to its own: the look-alike's files are the user's.
TEST(DownloadPause, AGivenStateForANameThatIsNotUTF8KeepsToTheOutputsOwnFiles) {
    Scene scene("movie \xE9.mp4");
    // Passing the name through UTF-16 and back yields a valid UTF-8 spelling, which is the name
    // that the state's JSON would show. It differs from the real name, so a file of that name can
    // stand beside the output.
    const fs::path lookAlike = scene.mFolder / qelcore::string::UTF16to8(File(scene.mOutput).GetName());
    ASSERT_NE(lookAlike, scene.mOutput);
    WriteFile(lookAlike, "the user's");
    const std::string leftover = RandomBytes(4500, 3);
    // These bytes differ from the remote file's. A resume that followed the spelled name would
    // take its first two chunks from here and produce a wrong output, or would use up a file that
    // is not its own; the checks below catch either.
    WriteFile(lookAlike.native() + ".download.bin", leftover);
    HTTPDownloadState state;
    PauseAfterTwoChunks(scene, state);
    scene.Prepare();
    scene.mManager->ResumeDownload(scene.mStream, AsPauseState(WriteDownloadStateJSON(state)), true);
    EXPECT_TRUE(scene.mCompletion->Await()) << scene.mStream->Failed()->GetPayloadAsUTF8String();
    EXPECT_TRUE(ReadFile(scene.mOutput) == scene.mRemote.mContent);
    EXPECT_EQ(ReadFile(lookAlike), "the user's");
    EXPECT_TRUE(ReadFile(lookAlike.native() + ".download.bin") == leftover);
    // The download's own temporary file is gone after the join, and both look-alikes are still
    // there.
    EXPECT_EQ(ListFolder(scene.mFolder.Path()),
              (Names{scene.mOutput.filename(), lookAlike.filename(), lookAlike.filename().native() + ".download.bin"}));
}

// What a given state's call throws; empty if it went ahead.
std::string RefusalOf(const std::function<void()>& inResume) {
    try {
        inResume();
    } catch (const std::exception& refusal) {
        return refusal.what();
    }
    return {};
}

// A given state comes from outside: a host keeps it, a disk can damage it, a host can mix two up. One that names a file
// of the user's, or whose chunks would leave part of the file unwritten, is refused before any file is touched, and
// the stream can still take its own.
TEST(DownloadPause, AGivenStateThatIsNotTheDownloadsOwnIsRefusedAndTouchesNothing) {
    constexpr std::string_view kOtherOutput = "the pause state is for another output";
    constexpr std::string_view kOtherFile = "the pause state's temporary file is not its output's";
    constexpr std::string_view kMislaid = "the pause state's chunks do not cover the file once, in order";
    // The user's own file, beside the output, with the remote file's length.
    const std::string thesis = RandomBytes(4500, 7);
    const auto thesisOf = [](const Scene& inScene) { return File(inScene.mFolder / "thesis.docx"); };
    // A file that was deleted compares as the text "missing", so a deletion shows up as a
    // difference in the checks.
    const auto contentOf = [](const fs::path& inFile) { return fs::exists(inFile) ? ReadFile(inFile) : "missing"; };
    // Each case takes a state that would resume well, spoils one aspect of it, and names the
    // refusal to expect.
    const std::tuple<std::string, std::function<void(HTTPDownloadState&, const Scene&)>, std::string_view> cases[] = {
        {"the user's file as the temporary file, before the size is known",
         [&](HTTPDownloadState& ioState, const Scene& inScene) {
             // The right-hand side is built completely before it is assigned, so the old URL and
             // output can still be read. Size, tag and chunks fall back to their defaults, which
             // leaves the file names as the only thing to object to.
             ioState = {.mUrl = ioState.mUrl, .mOutput = ioState.mOutput, .mTempFile = thesisOf(inScene)};
         },
         kOtherFile},
        {"the user's file as the temporary file, with a size that the server no longer has",
         [&](HTTPDownloadState& ioState, const Scene& inScene) {
             // Dropping the last chunk goes with the smaller size: four chunks of 1000 cover 0 to
             // 3999. The layout is thus consistent, and the foreign temporary file alone has to
             // cause the refusal.
             ioState.mSize = 4000;
             ioState.mChunks.pop_back();
             ioState.mTempFile = thesisOf(inScene);
         },
         kOtherFile},
        {"the user's file as the temporary file, with every chunk saved",
         [&](HTTPDownloadState& ioState, const Scene& inScene) {
             // With every chunk complete nothing remains to be fetched, so no later download step
             // would stand between the wrong file and the output.
             for (HTTPChunk& chunk : ioState.mChunks) {
                 chunk.mComplete = true;
             }
             ioState.mTempFile = thesisOf(inScene);
         },
         kOtherFile},
        {"the temporary file of the same output in another folder",
         [&](HTTPDownloadState& ioState, const Scene& inScene) {
             // The file name is the right one and only the folder differs, so a comparison of bare
             // names would let this pass.
             ioState.mTempFile = File(inScene.mFolder / "other" / inScene.mTempFile.filename());
         },
         kOtherFile},
        {"the user's file as the output",
         [&](HTTPDownloadState& ioState, const Scene& inScene) {
             ioState = {.mUrl = ioState.mUrl, .mOutput = thesisOf(inScene)};
         },
         kOtherOutput},
        {"a chunk that repeats another's range",
         [](HTTPDownloadState& ioState, const Scene&) {
             // The lengths still add up to 4500, yet bytes 1000 to 1999 belong to no chunk. A
             // check of the sum alone would miss it; the order and the borders have to be checked.
             ioState.mChunks[1] = {0, 999, true};
         },
         kMislaid},
        {"chunks that leave a gap",
         [](HTTPDownloadState& ioState, const Scene&) { ioState.mChunks[4].mStartByte = 4100; }, kMislaid},
        {"chunks that overlap", [](HTTPDownloadState& ioState, const Scene&) { ioState.mChunks[2].mStartByte = 1900; },
         kMislaid},
        {"a chunk beyond the end", [](HTTPDownloadState& ioState, const Scene&) { ioState.mChunks[4].mEndByte = 4500; },
         kMislaid},
        {"chunks out of order",
         [](HTTPDownloadState& ioState, const Scene&) { std::swap(ioState.mChunks[3], ioState.mChunks[4]); }, kMislaid},
        {"no chunks for a known size", [](HTTPDownloadState& ioState, const Scene&) { ioState.mChunks.clear(); },
         kMislaid},
        {"chunks for an unknown size", [](HTTPDownloadState& ioState, const Scene&) { ioState.mSize = 0; }, kMislaid},
    };
    for (const auto& [name, change, refusal] : cases) {
        SCOPED_TRACE(name);
        Scene scene;
        WriteFile(thesisOf(scene).Path(), thesis);
        HTTPDownloadState own;
        const std::string leftover = PauseAfterTwoChunks(scene, own);
        // The unspoiled state is kept, because the end of the round resumes from it.
        HTTPDownloadState state = own;
        change(state, scene);
        scene.Prepare();
        const auto resume = [&](const HTTPDownloadState& inState) {
            scene.mManager->ResumeDownload(scene.mStream, AsPauseState(WriteDownloadStateJSON(inState)), true);
        };

        const std::string refused = RefusalOf([&] { resume(state); });
        EXPECT_EQ(refused, refusal);
        // An empty refusal means that the resume went ahead. It is awaited here so that the checks
        // below see its full effect, and the rest of the round is skipped, since the stream is
        // used up.
        if (refused.empty()) {
            // It went ahead: let it end, and show what it cost.
            EXPECT_FALSE(scene.mCompletion->Await())
                << "succeeded, leaving " << ReadFile(scene.mOutput).size() << " bytes in the output";
        }
        EXPECT_TRUE(contentOf(thesisOf(scene).Path()) == thesis);
        EXPECT_TRUE(contentOf(scene.mTempFile) == leftover);
        EXPECT_EQ(contentOf(scene.mOutput).size(), Scene::kOldContent.size());
        // The refusal must come before the first request, so it cannot depend on anything that the
        // server says.
        EXPECT_EQ(scene.mServer.RequestCount(), 0u);
        if (refused.empty()) {
            continue;
        }

        // A refusal reaches the caller as an exception and is no end of the download: the
        // completion stays silent, and the stream can be used again with its own state.
        EXPECT_EQ(scene.mCompletion->Count(), 0);
        resume(own);
        EXPECT_TRUE(scene.mCompletion->Await()) << scene.mStream->Failed()->GetPayloadAsUTF8String();
        EXPECT_TRUE(ReadFile(scene.mOutput) == scene.mRemote.mContent);
        EXPECT_TRUE(ReadFile(thesisOf(scene).Path()) == thesis);
        EXPECT_EQ(ListFolder(scene.mFolder.Path()), (Names{"movie.mp4", "thesis.docx"}));
    }
}

// Whatever the moment of a pause, the state that the library writes takes the download on from there.
TEST(DownloadPause, TheLibrarysOwnStateResumesFromEveryMoment) {
    // Lets the held requests go, and holds those that the filter picks from then on.
    const auto pauseAndResume = [](Scene& ioScene, const HTTPDownloadStreamPtr& inStream,
                                   const LoopbackServer::Filter& inHoldNext = {}) {
        const HTTPDownloadStreamPtr replacement = inStream->PauseDownload();
        ASSERT_TRUE(replacement);
        // The scene is switched to the replacement before the resume, so that no early end is
        // missed and so that the final ExpectSuccess looks at the stream that really goes on.
        ioScene.mCompletion.emplace(replacement);
        ioScene.mItem = replacement->GetProgressItem();
        ioScene.mStream = replacement;
        // Releasing comes before the new hold. In the other order the release would also let go of
        // the requests that the filter is meant to stop.
        ioScene.mServer.Release();
        if (inHoldNext) {
            ioScene.mServer.Hold(inHoldNext);
        }
        ioScene.mManager->ResumeDownload(replacement, true);
    };
    const std::pair<std::string, std::function<void(Scene&)>> moments[] = {
        {"before the start",
         [&](Scene& ioScene) {
             ioScene.Prepare();
             pauseAndResume(ioScene, ioScene.mStream);
         }},
        {"before the size is known",
         [&](Scene& ioScene) {
             ioScene.mServer.Hold();
             ioScene.Start();
             // The held request is the probe, so the paused state knows neither a size nor any
             // chunks.
             ASSERT_TRUE(ioScene.mServer.WaitForHeld(1));
             pauseAndResume(ioScene, ioScene.mStream);
         }},
        {"with some chunks saved, and again with more",
         [&](Scene& ioScene) {
             ioScene.StartAndStall();
             pauseAndResume(ioScene, ioScene.mStream,
                            [](const HttpRequest& inRequest) { return RangeOf(inRequest) == "bytes=3000-3999"; });
             // Two saved chunks stand for 2000 of 4500 bytes, or 0.44. With 3000-3999 held, adding
             // 1000-1999 gives only 0.67, and adding the last 500 bytes as well gives 0.78. A
             // value above 0.7 therefore means that everything but the held chunk is saved.
             ASSERT_TRUE(WaitUntil([&] { return ioScene.mStream->Progress() > 0.7F; }));
             pauseAndResume(ioScene, ioScene.mStream);
         }},
        {"with every chunk saved",
         [&](Scene& ioScene) {
             ioScene.Prepare();
             std::atomic<bool> paused = false;
             std::promise<HTTPDownloadStreamPtr> replacement;
             // The pause is called from inside the progress signal, the moment between the last
             // saved chunk and the join. The exchange lets it happen once, because a second
             // set_value on the promise would throw.
             ioScene.mStream->mProgressSignal.connect([&](const auto&, const HTTPDownloadStreamPtr& inStream) {
                 if (inStream->Progress() == 1 && !paused.exchange(true)) {
                     replacement.set_value(inStream->PauseDownload());
                 }
             });
             ioScene.mStream->StartDownload();
             ioScene.mStream = replacement.get_future().get();
             ASSERT_TRUE(ioScene.mStream);
             ioScene.mItem = ioScene.mStream->GetProgressItem();
             ioScene.mCompletion.emplace(ioScene.mStream);
             const std::size_t before = ioScene.mServer.RequestCount();
             ioScene.mManager->ResumeDownload(ioScene.mStream, true);
             EXPECT_TRUE(ioScene.mCompletion->Await());
             // Only the probe goes out again; with all chunks saved, the resume has to go on to
             // the join without fetching any data.
             EXPECT_EQ(RangesSince(ioScene.mServer, before), Names{"bytes=0-0"});
         }},
        {"with another download to the same output under way",
         [&](Scene& ioScene) {
             // Four tokens let both downloads have two chunks held at the same time, which is what
             // WaitForHeld(4) below waits for.
             ioScene.mManager = boost::make_shared<HTTPDownloadManager>(4, Scene::kChunkSize);
             ioScene.StartAndStall();
             // The copy keeps watching the first download, because pauseAndResume points the
             // scene's completion at the second one's replacement.
             const Completion first = *ioScene.mCompletion;
             const HTTPDownloadStreamPtr second = ioScene.New(ioScene.mServer.Url("/file"));
             second->StartDownload();
             ASSERT_TRUE(ioScene.mServer.WaitForHeld(4));
             // The output's usual temporary name is taken by the first download, so the second one
             // gets a number in its own. The pause has to remember that name for the resume to
             // find its chunks.
             EXPECT_TRUE(fs::exists(ioScene.mOutput.native() + ".2.download.bin"));
             pauseAndResume(ioScene, second);
             EXPECT_TRUE(first.Await());
         }},
    };
    for (const auto& [name, reach] : moments) {
        SCOPED_TRACE(name);
        Scene scene;
        reach(scene);
        scene.ExpectSuccess();
    }
}

TEST(DownloadCancel, EndsTheDownloadOnceAndAtOnceInEveryState) {
    ManualClock clock;
    const std::pair<std::string, std::function<void(Scene&)>> states[] = {
        {"never started",
         [](Scene& ioScene) {
             ioScene.Prepare();
             // This creates the progress item without starting anything, so that the cancel
             // through the item has something to act on.
             ioScene.mStream->SetupProgressUI();
             ioScene.mItem = ioScene.mStream->GetProgressItem();
         }},
        {"probing",
         [](Scene& ioScene) {
             ioScene.mServer.Hold();
             ioScene.Start();
             ASSERT_TRUE(ioScene.mServer.WaitForHeld(1));
         }},
        {"fetching", &Scene::StartAndStall},
        {"paused",
         [](Scene& ioScene) {
             ioScene.StartAndStall();
             ioScene.Request(kPaused);
         }},
        {"resumed",
         [](Scene& ioScene) {
             ioScene.StartAndStall();
             ioScene.Request(kPaused);
             ioScene.Request(kResumed);
         }},
    };
    const std::function<void(Scene&)> roads[] = {
        [](Scene& ioScene) { ioScene.mStream->CancelDownload(); },
        [](Scene& ioScene) { EXPECT_TRUE(ioScene.mItem->DoCancelProgress()); },
        [](Scene& ioScene) { ioScene.mManager->FlushAllDownloads(PausedDownloads::kCancel); },
    };
    for (const auto& [name, reach] : states) {
        for (const auto& cancel : roads) {
            SCOPED_TRACE(name);
            Scene scene;
            reach(scene);
            cancel(scene);
            // The count is read without waiting, while the server may still hold requests: the
            // cancel must have reported the end by the time it returns.
            ASSERT_EQ(scene.mCompletion->Count(), 1);

            // Nothing brings it back, and nothing is left to wait for.
            scene.mServer.Release();
            scene.Request(kResumed);
            EXPECT_FALSE(scene.mStream->PauseDownload());
            scene.mStream->CancelDownload();
            scene.mManager->FlushAllDownloads(PausedDownloads::kCancel);
            scene.ExpectFailure("Canceled");
            EXPECT_EQ(scene.mCompletion->Count(), 1);

            // The same output can be downloaded again straight away, which shows that the
            // cancelled download has left nothing in the way.
            scene.Start();
            scene.ExpectSuccess();
        }
    }
}

TEST(DownloadCancel, BeforeTheStartMakesTheStartDoNothing) {
    Scene scene;
    scene.Prepare();
    scene.mStream->CancelDownload();
    scene.mStream->StartDownload();
    EXPECT_EQ(scene.mCompletion->Count(), 1);
    // The start after the cancel adds no second end, and the failure keeps the cancel as its
    // reason.
    EXPECT_EQ(scene.mStream->Failed()->GetPayloadAsUTF8String(), "cancel");
    scene.ExpectOnlyOutput(Scene::kOldContent);
}

TEST(DownloadCancel, LikeAPauseStopsTheRetriesAndFreesTheirTokens) {
    for (const bool pause : {false, true}) {
        ManualClock clock;
        Scene scene;
        // The probe is answered properly and only the chunks get a 503, so the download reaches
        // the point where its chunks wait to be retried.
        scene.mServer.On("GET", "/busy", [remote = scene.mRemote](const HttpRequest& inRequest) {
            return IsChunk(inRequest) ? HttpReply{503} : remote(inRequest);
        });
        const HTTPDownloadStreamPtr busy = scene.New(scene.mServer.Url("/busy"));
        // A 503 that comes before the second chunk is sent holds that chunk back, and then only one retry waits.
        scene.mServer.Hold(IsChunk);
        busy->StartDownload();
        ASSERT_TRUE(scene.mServer.WaitForHeld(2));
        scene.mServer.Release();
        // Both chunks have failed and wait on the clock for their next attempt.
        ASSERT_TRUE(clock.WaitForTimers(2));
        // The cast gives both branches the type void, since a pause returns a stream and a cancel
        // returns nothing.
        pause ? void(busy->PauseDownload()) : busy->CancelDownload();

        // This download can only finish if the tokens of the stopped one are free again.
        scene.Start();
        EXPECT_TRUE(scene.mCompletion->Await());
        // A minute passes on the manual clock to give a forgotten retry its chance. The count
        // below then has to stay at three requests for the busy path: one probe and two chunks.
        clock.Advance(1min);
        scene.Start();
        EXPECT_TRUE(scene.mCompletion->Await());
        EXPECT_EQ(std::ranges::count(scene.mServer.Requests(), "/busy", &HttpRequest::mPath), 3);
    }
}

// The request identifiers of the trace lines that begin with inLabel, each as often as it appears.
std::multiset<std::string> TracedIDs(const TraceRecorder& inTraces, std::string_view inLabel) {
    // Repeats are kept, so that a request which is traced as withdrawn twice counts as two.
    std::multiset<std::string> ids;
    for (const std::string& line : inTraces.Lines()) {
        if (line.starts_with(inLabel)) {
            ids.insert(line.substr(inLabel.size(), 36));
        }
    }
    return ids;
}

// The clock stands still, so the waits would never run out. Each request that waits is withdrawn, and traced so, once.
TEST(DownloadCancel, LikeAPauseLetsGoOfTheStreamWhileItsRequestsWaitToBeSentAgain) {
    const std::pair<std::string, std::function<bool(const HttpRequest&)>> waiting[] = {
        {"probe", [](const HttpRequest&) { return true; }},
        {"chunks", IsChunk},
    };
    for (const auto& [name, isBusy] : waiting) {
        for (const bool pause : {false, true}) {
            SCOPED_TRACE(name + (pause ? ", paused" : ", cancelled"));
            const ManualClock clock;
            const TraceRecorder traces("DownloadManager");
            Scene scene;
            scene.mServer.On("GET", "/busy", [remote = scene.mRemote, isBusy](const HttpRequest& inRequest) {
                return isBusy(inRequest) ? HttpReply{503} : remote(inRequest);
            });
            boost::weak_ptr<HTTPDownloadStream> stream;
            {
                const HTTPDownloadStreamPtr busy = scene.New(scene.mServer.Url("/busy"));
                // Only a weak reference leaves the block. After it, the stream can stay alive only
                // through something inside the library, such as a waiting retry that was not let
                // go.
                stream = busy;
                busy->StartDownload();
                ASSERT_TRUE(clock.WaitForTimers());
                pause ? void(busy->PauseDownload()) : busy->CancelDownload();
            }
            EXPECT_TRUE(WaitUntil([&] { return stream.expired(); }));

            const std::multiset<std::string> waited = TracedIDs(traces, "doGET, status_code: 503, requestUID: ");
            ASSERT_FALSE(waited.empty());
            std::multiset<std::string> withdrawn;
            EXPECT_TRUE(WaitUntil([&] {
                // The traces are read anew at each attempt, because the withdrawals may be traced
                // after the call that caused them.
                withdrawn = TracedIDs(traces, "TryToCancelRequest: ");
                return std::ranges::all_of(waited, [&](const std::string& inID) { return withdrawn.contains(inID); });
            }));
            for (const std::string& id : withdrawn) {
                EXPECT_EQ(withdrawn.count(id), 1u) << id;
            }
        }
    }
}

TEST(DownloadCancel, AfterTheJoinChangesNothing) {
    Scene scene;
    scene.Start();
    scene.ExpectSuccess();
    EXPECT_FALSE(scene.mStream->PauseDownload());
    EXPECT_EQ(scene.Request(kPaused), kNormal);
    scene.mStream->CancelDownload();
    EXPECT_EQ(scene.Status(), "");
    // The item accepts the cancel, but the checks below show that it has no effect: state, success
    // and output stay those of a finished download.
    EXPECT_TRUE(scene.mItem->DoCancelProgress());

    EXPECT_TRUE(scene.mStream->Succeeded());
    EXPECT_EQ(scene.mItem->GetProgressState(), kNormal);
    EXPECT_TRUE(scene.mItem->IsComplete());
    EXPECT_EQ(scene.mCompletion->Count(), 1);
    scene.ExpectOnlyOutput(scene.mRemote.mContent);
}

// Once the host makes the item of a download that succeeded show something else, a cancel of it is a cancel again.
TEST(DownloadCancel, AfterTheJoinLeavesTheItemDoneOnlyWhileItShowsTheDownload) {
    // In the first case the item stands at 10 of 10 again. Being complete is thus not enough to
    // ward off a cancel; the item must still show what the download left there.
    const std::pair<std::string, std::function<void(utility::ProgressItem&)>> uses[] = {
        {"another job, done too",
         [](utility::ProgressItem& ioItem) {
             ioItem.SetProgress(3, 10, u"unpacking", {});
             ioItem.SetProgress(10, 10, u"unpacked", {});
         }},
        {"given up", [](utility::ProgressItem& ioItem) { ioItem.SetProgressState(kFailed); }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        Scene scene;
        scene.Start();
        scene.ExpectSuccess();
        use(*scene.mItem);
        scene.mItem->SetProgressItemCancelationNotificationFxn([](const utility::ProgressItemP&) { return true; });

        EXPECT_TRUE(scene.mItem->DoCancelProgress());
        EXPECT_EQ(scene.mItem->GetProgressState(), kCancelled);
        const utility::ProgressCategoryP category = HTTPDownloadStream::GetOrCreateProgressCategory();
        // The item has to count as cancelled for its category too, so clearing the cancelled jobs
        // must take it off the list.
        category->RemoveCancelledJobs();
        for (const utility::ProgressItemP& item : category->GetProgressItems()) {
            EXPECT_NE(item, scene.mItem);
        }
    }
}

// A cancel that meets the last chunk wins, and the old output stays, or comes too late, and the download has succeeded
// with its item done: never one of each. The cancel sets out as the chunk's feedback runs, before the join, so that it
// lands anywhere from there to the end; or as the join traces the rename, when it can only lose.
TEST(DownloadCancel, ThatMeetsTheLastChunkWinsOrLosesWhole) {
    const TempDir folder;
    LoopbackServer server;
    const RangedFile remote{RandomBytes(1000)};
    server.On("GET", "/file", remote);
    // One token and a chunk as large as the file make a single chunk, so its feedback is already
    // that of the last chunk.
    const auto manager = boost::make_shared<HTTPDownloadManager>(1, 1000);
    const TraceRecorder course("DownloadManager", 5); // Where the rename is traced.
    for (const bool afterRename : {false, true}) {
        // The outcome depends on thread timing, so many rounds are run to land the cancel at
        // different points. The first failure stops them and leaves its round in the trace.
        for (int round = 0; round < 50 && !HasFailure(); ++round) {
            SCOPED_TRACE(fmt::format("{} round {}", afterRename ? "after the rename" : "after the feedback", round));
            const fs::path output = folder.Path() / fmt::format("{}-{}", afterRename, round);
            WriteFile(output, "old");
            const HTTPDownloadStreamPtr stream = manager->NewDownload(server.Url("/file"), File(output), {}, false);
            const Completion completion(stream);
            // The gate is shared because the slot and the trace observer run on other threads and
            // capture it by value; they may still hold it when the round's own variables are gone.
            const auto setOut = std::make_shared<qelcore::threads::OpenOnceGate>();
            stream->mProgressSignal.connect([=](const auto&, const auto&) {
                if (!afterRename) {
                    setOut->Open();
                }
            });
            const qelcore::threads::Subscription renaming =
                qelcore::debug::ObserveTraces([=](int, std::string_view, std::string_view inText) {
                    // The output's path is part of the test, so that the rename of another
                    // download cannot open the gate.
                    if (afterRename && inText.starts_with("Rename: ") && inText.find(output.native()) != inText.npos) {
                        setOut->Open();
                    }
                });
            stream->StartDownload();
            const utility::ProgressItemP item = stream->GetProgressItem();
            ASSERT_TRUE(setOut->PassThroughFor(kPatience));
            EXPECT_TRUE(item->DoCancelProgress());

            const bool succeeded = completion.Await();
            // A cancel that set out before the rename may go either way, but after the rename only
            // success is left.
            EXPECT_TRUE(succeeded || !afterRename);
            // State, progress value and file content must all tell the same story. A cancelled
            // item over the new file, or a finished item over the old one, would fail here.
            EXPECT_EQ(item->IsCancelledOrFailed(), !succeeded);
            EXPECT_EQ(item->GetValue() == 1, succeeded);
            EXPECT_TRUE(ReadFile(output) == (succeeded ? remote.mContent : "old"));
        }
    }
}

TEST(DownloadCancel, AnItemGivenUpKeepsItsStatusAndTheOldOutput) {
    for (const auto state : {kFailed, kCancelled}) {
        Scene scene;
        scene.StartAndStall();
        scene.mItem->SetProgressState(state);
        scene.mItem->SetStatusMessage(u"given up");
        // The remaining chunks can now arrive, but the join must notice that the item was given
        // up. The download then fails with the item's own message and the old output stays.
        scene.mServer.Release();
        scene.ExpectFailure("given up");
    }
}

// The last close of a large deleted file lasts until the disk has freed it: seconds, which the host's thread must not
// wait. Here the disk takes kSlowDisk, unless the test lets it go on sooner.
TEST(DownloadCancel, TheHostsThreadLeavesTheDeletedFileToBeClosedElsewhere) {
    static constexpr auto kSlowDisk = 5s;
    const auto probing = [](Scene& ioScene) {
        ioScene.mServer.Hold();
        ioScene.Start();
        ASSERT_TRUE(ioScene.mServer.WaitForHeld(1));
    };
    const std::tuple<std::string, std::function<void(Scene&)>, std::function<void(Scene&)>> roads[] = {
        {"cancelled while fetching", &Scene::StartAndStall,
         [](Scene& ioScene) { EXPECT_TRUE(ioScene.mItem->DoCancelProgress()); }},
        {"cancelled while paused", &Scene::StartAndStall,
         [](Scene& ioScene) {
             ioScene.Request(kPaused);
             EXPECT_TRUE(ioScene.mItem->DoCancelProgress());
         }},
        {"failing as it resumes", probing,
         [](Scene& ioScene) {
             ioScene.Request(kPaused);
             fs::remove_all(ioScene.mFolder.Path());
             EXPECT_EQ(ioScene.Request(kResumed), kFailed);
         }},
        {"let go, restored but not started", &Scene::StartAndStall,
         [](Scene& ioScene) {
             HTTPDownloadStreamPtr replacement = ioScene.mStream->PauseDownload();
             // Passing false restores the download without starting it. Letting go of the manager
             // and then of the replacement makes the destruction itself the act that has to get
             // rid of the file.
             ioScene.mManager->ResumeDownload(replacement, false);
             ioScene.mManager.reset();
             replacement.reset();
         }},
    };
    for (const auto& [name, reach, act] : roads) {
        SCOPED_TRACE(name);
        struct Disk {
            qelcore::threads::OpenOnceGate mClosing;
            qelcore::threads::OpenOnceGate mMayClose;
            std::thread::id mCloser;
        };
        // The closing thread may still use the gates when this round is over, so it shares
        // ownership of them.
        const auto disk = std::make_shared<Disk>();
        Scene scene;
        reach(scene);
        // The fault is set only after the download has reached its state, so that the close it
        // reports belongs to the act that is timed.
        const FileFault slowClose(FileFault::Call::kClose, scene.mTempFile, [disk] {
            disk->mCloser = std::this_thread::get_id();
            disk->mClosing.Open();
            disk->mMayClose.PassThroughFor(kSlowDisk);
        });

        const auto begin = std::chrono::steady_clock::now();
        act(scene);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, kSlowDisk);
        // The name is already gone when the call returns; only the close, which frees the blocks,
        // is left to another thread.
        EXPECT_FALSE(fs::exists(scene.mTempFile));

        ASSERT_TRUE(disk->mClosing.PassThroughFor(kPatience));
        // The thread's identity is written before the gate opens and read after passing it, so the
        // gate orders the two accesses to this plain member.
        EXPECT_NE(disk->mCloser, std::this_thread::get_id());
        disk->mMayClose.Open();
        scene.mServer.Release();
    }
}

// A chunk is written on a pool thread, and on a busy disk that lasts. A pause or a cancel through the item, on the
// host's thread, must not wait for it.
TEST(DownloadCancel, TheHostsThreadDoesNotWaitForAChunkBeingWritten) {
    static constexpr auto kSlowDisk = 5s;
    const std::pair<std::string, std::function<void(Scene&)>> roads[] = {
        {"cancelled", [](Scene& ioScene) { EXPECT_TRUE(ioScene.mItem->DoCancelProgress()); }},
        {"paused", [](Scene& ioScene) { EXPECT_EQ(ioScene.Request(kPaused), kPaused); }},
    };
    for (const auto& [name, act] : roads) {
        SCOPED_TRACE(name);
        struct Disk {
            qelcore::threads::OpenOnceGate mWriting;
            qelcore::threads::OpenOnceGate mMayWrite;
        };
        const auto disk = std::make_shared<Disk>();
        Scene scene;
        // The fault has to be in place before the start, because it is the first write of a chunk
        // that the test wants to catch.
        const FileFault slowWrite(FileFault::Call::kWrite, scene.mTempFile, [disk] {
            disk->mWriting.Open();
            disk->mMayWrite.PassThroughFor(kSlowDisk);
        });
        scene.Start();
        ASSERT_TRUE(disk->mWriting.PassThroughFor(kPatience));

        const auto begin = std::chrono::steady_clock::now();
        // The write is stuck in the fault at this moment, so a call that waited for it would take
        // the full kSlowDisk.
        act(scene);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, kSlowDisk);
        disk->mMayWrite.Open();
    }
}

// What failing that many chains of a chunk's steps costs on one thread.
std::chrono::steady_clock::duration FailingChains(std::size_t inCount) {
    // The step passes its argument on unchanged, so the time measured is that of running the
    // chains and not of any work in them.
    const corvex::callback_func step = [](const corvex::result_ptr& inResult) { return inResult; };
    std::vector<corvex::defer_ptr> chains(inCount);
    for (corvex::defer_ptr& chain : chains) {
        chain = boost::make_shared<corvex::defer>();
        chain->addCallbacks("savechunk", step)->addCallbacks("feedback", step)->addCallbacks("defer_list", step, step);
    }
    // Building the chains stays outside the measurement; only their cancellation counts.
    const auto begin = std::chrono::steady_clock::now();
    for (const corvex::defer_ptr& chain : chains) {
        chain->cancel();
    }
    return std::chrono::steady_clock::now() - begin;
}

// With small chunks tens of thousands of them wait for a token, and failing a chain for each would hold the host's
// thread. The call is timed against that work, and may take as long as writing the state that a pause writes.
TEST(DownloadCancel, TheHostsThreadLeavesTheWaitingChunksToBeFailedElsewhere) {
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kChunks = 20000;
    const Clock::duration failing = FailingChains(kChunks);
    HTTPDownloadState state{.mSize = kChunks};
    for (std::uint64_t byte = 0; byte < kChunks; ++byte) {
        // Each chunk is one byte, and since the end is inclusive it starts and ends at the same
        // offset: {0, 0}, {1, 1} and so on up to 19999.
        state.mChunks.push_back({byte, byte});
    }
    const Clock::time_point writingBegins = Clock::now();
    WriteDownloadStateJSON(state);
    const Clock::duration writing = Clock::now() - writingBegins;

    const std::pair<std::string, std::function<void(Scene&)>> roads[] = {
        {"cancelled", [](Scene& ioScene) { EXPECT_TRUE(ioScene.mItem->DoCancelProgress()); }},
        {"paused", [](Scene& ioScene) { EXPECT_EQ(ioScene.Request(kPaused), kPaused); }},
    };
    for (const auto& [name, act] : roads) {
        SCOPED_TRACE(name);
        Scene scene;
        scene.mServer.On("GET", "/file", RangedFile{RandomBytes(kChunks)});
        // With two tokens and chunks of one byte, the 20000 bytes give two chunks that are held at
        // the server and 19998 that wait for a token.
        scene.mManager = boost::make_shared<HTTPDownloadManager>(2, 1);
        scene.mServer.Hold(IsChunk);
        scene.Start();
        ASSERT_TRUE(scene.mServer.WaitForHeld(2));
        ASSERT_TRUE(qelcore::threads::GetIOBoundExecutor()->Flush(kPatience)); // All have queued for a token.

        const Clock::time_point begin = Clock::now();
        act(scene);
        // The limit scales with the machine. If failing the chains takes 40 ms and writing the
        // state 10 ms, the call may take 20 ms, which it cannot meet if it fails all the chains
        // itself.
        EXPECT_LT(Clock::now() - begin, failing / 4 + writing);
        scene.mServer.Release();
        // The chunks are failed in the background, and those leftovers would disturb the timing of
        // the next round. Once the scene alone holds the manager, they are done.
        ASSERT_TRUE(WaitUntil([&] { return scene.mManager.use_count() == 1; }));
    }
}

TEST(DownloadManager, ADownloadOutlivesItAndStillEnds) {
    Scene fetching;
    fetching.StartAndStall();
    // The download knows its chunks by now and can finish without the manager.
    fetching.mManager.reset();
    fetching.mServer.Release();
    EXPECT_TRUE(WaitUntil([&] { return fetching.mStream->Succeeded(); }));
    EXPECT_TRUE(fetching.mItem->IsComplete());

    Scene probing;
    probing.mServer.Hold();
    probing.Start();
    // Here the size is still unknown. The chunks can only be set up with the manager's help, so
    // the answer to the probe finds it missing and the download fails.
    probing.mManager.reset();
    probing.mServer.Release();
    ASSERT_TRUE(WaitUntil([&] { return probing.mStream->Failed() != nullptr; }));
    EXPECT_EQ(probing.Status(), "Failed: missing download manager");
}

TEST(DownloadManager, SurvivesSlotsThatChangeItsListOrThrow) {
    const TraceRecorder traces("DownloadManager");
    Scene scene;
    const std::vector streams{scene.New("a"), scene.New("b"), scene.New("c")};
    std::vector<HTTPDownloadStreamPtr> removed;
    // The slot changes the list while the manager is reporting a change: it removes the stream
    // again, which must do nothing, and then the first stream, which reports from within the
    // running report.
    scene.mManager->mRemovedSignal.connect([&](const HTTPDownloadManagerPtr& inManager, const auto& inStream) {
        removed.push_back(inStream);
        inManager->RemoveDownload(inStream);
        inManager->RemoveDownload(streams[0]);
    });
    streams[2]->mCompletedSignal.connect([](auto&, auto&) { throw std::runtime_error("careless"); });

    scene.mManager->RemoveDownload(streams[1]);
    scene.mManager->FlushAllDownloads();
    // Removing the second stream brings the first one along through the slot, and the flush then
    // removes the third, although its own slot throws. Each appears once, despite the repeated
    // removals.
    EXPECT_EQ(removed, (std::vector{streams[1], streams[0], streams[2]}));
    // Removing a download from the list does not end it.
    EXPECT_FALSE(streams[1]->Failed());
}

TEST(DownloadManager, FlushWaitsForRunningSlotsForAMinuteAtMost) {
    ManualClock clock;
    const AssertionRecorder assertions;
    Scene scene;
    scene.Prepare();
    qelcore::threads::OpenOnceGate slotMayReturn;
    scene.mStream->mCompletedSignal.connect([&](auto&, auto&) { slotMayReturn.PassThrough(); });
    // The cancel runs the slots on this thread, where the last one blocks at the gate. The thread
    // is declared after the gate, so it is joined before the gate is destroyed.
    const std::jthread canceller([&] { scene.mStream->CancelDownload(); });
    scene.mCompletion->Await();

    auto flush = std::async(std::launch::async, [&] { scene.mManager->FlushAllDownloads(); });
    // The flush runs on a thread of its own, so that this one can move the clock to its deadline.
    // The step of 60 s is the longest that it waits.
    EXPECT_EQ(clock.AdvanceToNextTimer(), 60s);
    flush.get();
    EXPECT_EQ(assertions.Messages(), std::vector<std::string>{"00:01:00 timeout waiting for downloads to flush"});
    // Without this the canceller would stay blocked in the slot, and its join at the end of the
    // test would hang.
    slotMayReturn.Open();
}

TEST(DownloadFiles, ADiskThatFillsUpMeanwhileFailsTheDownload) {
    const PrivateDisk disk(64 << 10);
    if (!disk.IsAvailable()) {
        GTEST_SKIP() << "user namespaces are switched off";
    }
    Scene scene(disk.Path() / "movie.mp4");
    scene.StartAndStall();
    // The filler cannot fit beside what is already there, so writing it throws, but only after it
    // has used up the free space. The held chunks then find no room, although the temporary file
    // already has its full length.
    EXPECT_ANY_THROW(WriteFile(disk.Path() / "filler", std::string(64 << 10, 'x')));
    scene.mServer.Release();

    EXPECT_FALSE(scene.mCompletion->Await());
    EXPECT_PRED_FORMAT2(testing::IsSubstring, "No space left", scene.Status());
    EXPECT_EQ(ReadFile(scene.mOutput), Scene::kOldContent);
    EXPECT_EQ(ListFolder(disk.Path()), (Names{"filler", "movie.mp4"}));
}

// Downloads from nginx while this thread steers them through their items and two others directly.
class Storm {
public:
    static constexpr std::size_t kFileSize = 64 << 10;
    static constexpr int kDownloads = 8;

    explicit Storm(fs::path inFolder) : mFolder(std::move(inFolder)) { WriteFile(mNginx.File("file"), mContent); }

    void RunRound(unsigned inSeed) {
        SCOPED_TRACE(fmt::format("seed {}", inSeed));
        // The slots hold references to these jobs. No job is added or removed afterwards, and each
        // download has ended before the deque goes.
        std::deque<Job> jobs(kDownloads);
        for (int i = 0; i < kDownloads; ++i) {
            Prepare(jobs[i], mFolder / std::to_string(i));
        }
        for (Job& job : jobs) {
            job.mStream->StartDownload();
        }
        {
            // Three different seeds per round, and none that recurs in another: round 4 uses 12,
            // 13 and 14. A seed fixes the moves of its thread, but not how the threads interleave.
            const std::jthread first([&] { Steer(jobs, inSeed * 3 + 1); });
            const std::jthread second([&] { Steer(jobs, inSeed * 3 + 2); });
            Steer(jobs, inSeed * 3);
        }
        // The steering can leave a download paused in either way, so each is resumed both directly
        // and through its item. For one that has ended, neither may do anything.
        for (Job& job : jobs) {
            mManager->ResumeDownload(job.mStream, true);
            job.Request(kResumed);
        }
        for (Job& job : jobs) {
            ASSERT_TRUE(PumpUntil([&] { return job.mEnds > 0; }));
        }
        // A job counts as ended while its slot is still running. The flush waits for such slots,
        // so the checks below read settled values.
        mManager->FlushAllDownloads();

        for (const Job& job : jobs) {
            EXPECT_EQ(job.mEnds, 1);
            // A download that failed or was cancelled must have left the old content untouched,
            // never a part of the new.
            EXPECT_TRUE(ReadFile(job.mOutput) == (job.mSucceeded ? mContent : "old"));
            EXPECT_NE(job.mSucceeded, job.mItem->IsCancelledOrFailed());
        }
        // One file for each output means that no temporary file was left behind.
        EXPECT_EQ(ListFolder(mFolder).size(), kDownloads);
    }

    std::atomic<int> mSuccesses = 0;
    std::atomic<int> mDiskFailures = 0;

private:
    struct Job {
        void Request(utility::ProgressState inState) const { mItem->DoPauseOrResumeProgress(inState); }

        fs::path mOutput;
        utility::ProgressItemP mItem;
        std::atomic<int> mEnds = 0;
        std::atomic<bool> mSucceeded = false;
        HTTPDownloadStreamPtr mStream;

        // A direct pause must connect to the replacement before anybody can end that, so it excludes the others.
        std::shared_mutex mMutex;
    };

    void Prepare(Job& ioJob, const fs::path& inOutput) {
        ioJob.mOutput = inOutput;
        WriteFile(inOutput, "old");
        Adopt(ioJob, mManager->NewDownload(mNginx.Url("moved/file"), File(inOutput), {}, false));
        ioJob.mStream->SetupProgressUI();
        // Replacements carry the same item, so it is fetched once and stays valid through all
        // direct pauses.
        ioJob.mItem = ioJob.mStream->GetProgressItem();
    }

    // Needed for the first stream and again for each replacement, because a direct pause drops the
    // slots. The caller must keep others from ending the stream until the slot is connected.
    void Adopt(Job& ioJob, const HTTPDownloadStreamPtr& inStream) {
        ioJob.mStream = inStream;
        inStream->mCompletedSignal.connect([this, &ioJob](const auto&, const HTTPDownloadStreamPtr& inEnded) {
            const qelnet::ResponsePtr failure = inEnded->Failed();
            ioJob.mSucceeded = inEnded->Succeeded();
            mSuccesses += inEnded->Succeeded();
            mDiskFailures += failure && failure->GetPayloadAsUTF8String().find("No space") != std::string::npos;
            // Counting comes last, so that whoever sees the end also sees whether it was a
            // success.
            ++ioJob.mEnds;
        });
    }

    void Steer(std::deque<Job>& ioJobs, unsigned inSeed) {
        // The main thread works through the items as a host's interface would, and the two others
        // call the streams and the manager directly.
        const bool throughItem = qelcore::threads::CurrentThreadIsMainThread();
        std::mt19937 random(inSeed);
        for (int move = 0; move < 40; ++move) {
            Job& job = ioJobs[random() % kDownloads];
            const unsigned dice = random() % 200;
            // On the other threads 60 of 200 values, 140 to 199, lead to a direct pause. It takes
            // the lock alone because it replaces mStream, which the remaining moves read under the
            // shared lock.
            if (!throughItem && dice >= 140) {
                const std::unique_lock lock(job.mMutex);
                if (const HTTPDownloadStreamPtr replacement = job.mStream->PauseDownload()) {
                    Adopt(job, replacement);
                }
                continue;
            }
            const std::shared_lock lock(job.mMutex);
            // Of 200 values one flushes and five cancel, so most downloads survive many moves. On
            // the main thread the 60 values from 140 up pause and the 134 from 6 to 139 resume;
            // elsewhere those 134 resume directly.
            if (dice == 0) {
                mManager->FlushAllDownloads();
            } else if (dice < 6) {
                throughItem ? void(job.mItem->DoCancelProgress()) : job.mStream->CancelDownload();
            } else if (throughItem) {
                job.Request(dice >= 140 ? kPaused : kResumed);
            } else {
                mManager->ResumeDownload(job.mStream, true);
            }
            // Spreads the moves over the life of the downloads; nothing depends on the length.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
        }
    }

    const fs::path mFolder;
    const std::string mContent = RandomBytes(kFileSize);
    const Nginx mNginx;
    // Chunks of 8 KiB cut each 64 KiB file into eight. The 64 chunks of a round compete for four
    // tokens, so pauses and cancels also meet chunks that are still waiting.
    const HTTPDownloadManagerPtr mManager = boost::make_shared<HTTPDownloadManager>(4, 8 << 10);
};

TEST(DownloadStorm, EachDownloadEndsOnceWithTheWholeNewFileOrTheOldOne) {
    const TempDir folder;
    Storm storm(folder.Path());
    for (unsigned seed = 0; seed < 20 && !HasFailure(); ++seed) {
        storm.RunRound(seed);
    }
    // Without a single success the rounds would have shown only that old files stay as they are.
    EXPECT_GT(storm.mSuccesses, 0);
}

TEST(DownloadStorm, TheSameHoldsOnADiskTooSmallForAll) {
    // The disk holds 256 KiB, while the eight new files together need 512 KiB, so they cannot all
    // succeed.
    const PrivateDisk disk(4 * Storm::kFileSize);
    if (!disk.IsAvailable()) {
        GTEST_SKIP() << "user namespaces are switched off";
    }
    Storm storm(disk.Path());
    for (unsigned seed = 0; seed < 10 && !HasFailure(); ++seed) {
        storm.RunRound(seed);
    }
    // This confirms that the rounds really met a full disk and did not pass because cancels kept
    // the files small.
    EXPECT_GT(storm.mDiskFailures, 0);
}

} // namespace
} // namespace qelappsupport::http

#include <tests/support/CertificateAuthority.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>
#include <tests/support/LoopbackServer.h>
#include <tests/support/RangedFile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace qeltest {
namespace {

// A way to leave that BusyHost.cpp knows, and the numbers of the states from which it is tried.
struct Way {
    const char* mName;
    std::vector<int> mStates;
};

class ExitTest : public testing::TestWithParam<Way> {};

TEST_P(ExitTest, WithTasksAndRequestsInFlightNeitherCrashesNorHangs) {
    LoopbackServer server;
    server.On("GET", "/answered", HttpReply{});
    server.Hold([](const HttpRequest& inRequest) { return inRequest.mPath == "/held"; });

    for (const int state : GetParam().mStates) {
        const Outcome outcome = RunProgram("e2e_busy_host", {GetParam().mName, std::to_string(state), server.Url(),
                                                             CertificateAuthority::Get().File()});
        ASSERT_EQ(outcome.mExitCode, 42) << "from state " << state << outcome;
        EXPECT_EQ(outcome.mErr, "") << "from state " << state;
    }
}

const Way kWays[] = {
    {"exit", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"exit_from_task", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"quit", {1, 3, 5, 7}},
    {"quit_from_task", {1, 3, 5, 7}},
    {"fast_exit", {1, 3, 5, 7}},
};

INSTANTIATE_TEST_SUITE_P(, ExitTest, testing::ValuesIn(kWays), [](const auto& inInfo) { return inInfo.param.mName; });

std::set<std::string> ListFolder(const std::filesystem::path& inFolder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(inFolder)) {
        names.insert(entry.path().filename());
    }
    return names;
}

// Nothing could resume a download that was running, so its temporary file must not outlive the process, however many
// of its small chunks are still to come; a paused one's state names its file, which stays.
TEST(DownloadExit, LeavesOnlyThePausedDownloadsTemporaryFile) {
    using namespace std::chrono_literals;
    constexpr int kRuns = 5;
    LoopbackServer server{{.mSecurity = LoopbackServer::Security::kPlainHttp}};
    // A file of some GiB, whose tens of thousands of chunks are coming when the host exits.
    constexpr std::uint64_t kSize = std::uint64_t{4} << 30;
    server.On("GET", "/movie", [](const HttpRequest& inRequest) {
        const std::optional<ByteRange> range = GetRange(inRequest);
        if (!range) {
            return HttpReply{416};
        }
        const std::string sent = std::to_string(range->mFirst) + '-' + std::to_string(range->mLast);
        return HttpReply{206,
                         std::string(range->mLast - range->mFirst + 1, 'x'),
                         {{"Content-Range", "bytes " + sent + '/' + std::to_string(kSize)}}};
    });

    for (const char* way : {"exit", "exit_from_thread"}) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(testing::Message() << way << ", run " << run);
            const TempDir folder;
            WriteFile(folder / "running.bin", "old");
            ChildProcess host(ProgramPath("e2e_download_host"), {way, server.Url("/movie"), folder.Path()});
            ASSERT_TRUE(host.WaitForOutput("exiting")) << host.Wait();
            const auto exiting = std::chrono::steady_clock::now();
            const Outcome outcome = host.Wait();
            const auto exitTook = std::chrono::steady_clock::now() - exiting;

            ASSERT_EQ(outcome.mExitCode, 42) << outcome;
            EXPECT_FALSE(outcome.Printed("e2e_download_host: ")) << outcome.mErr;
            EXPECT_EQ(ListFolder(folder.Path()), (std::set<std::string>{"paused.bin.download.bin", "running.bin"}));
            EXPECT_EQ(ReadFile(folder / "running.bin"), "old");
            // The waits of `exit` come to a second; deleting a name adds none.
            EXPECT_LT(exitTook, 3s);
        }
    }
}

// The paused download's state went with the process, so a later run cannot resume it: the same URL and output fetch
// every chunk again, into the kept file, which they take over.
TEST(DownloadExit, ALaterRunFetchesAPausedDownloadAgainWhole) {
    constexpr std::size_t kChunk = 64 << 10;
    const RangedFile remote{RandomBytes(4 * kChunk)};
    LoopbackServer server{{.mSecurity = LoopbackServer::Security::kPlainHttp}};
    server.On("GET", "/movie", remote);
    const auto chunk = [](std::size_t inIndex) {
        return "bytes=" + std::to_string(inIndex * kChunk) + '-' + std::to_string((inIndex + 1) * kChunk - 1);
    };
    const auto isLater = [chunk](const HttpRequest& inRequest) {
        const auto range = inRequest.Header("Range");
        return range && *range != "bytes=0-0" && *range != chunk(0);
    };
    server.Hold(isLater);

    const TempDir folder;
    const Outcome first = RunProgram("e2e_download_host", {"exit", server.Url("/movie"), folder.Path()});
    ASSERT_EQ(first.mExitCode, 42) << first;
    const std::filesystem::path kept = folder / "paused.bin.download.bin";
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(ReadFile(kept).substr(0, kChunk), remote.mContent.substr(0, kChunk));
    server.Release();
    server.Hold([](const HttpRequest&) { return false; });

    const std::size_t before = server.RequestCount();
    const Outcome later =
        RunProgram("qelget", {"--chunk-size", std::to_string(kChunk), server.Url("/movie"), folder / "paused.bin"});
    ASSERT_EQ(later.mExitCode, 0) << later;
    EXPECT_TRUE(ReadFile(folder / "paused.bin") == remote.mContent);
    EXPECT_FALSE(std::filesystem::exists(kept));
    const std::vector<HttpRequest> requests = server.Requests();
    std::set<std::string> ranges;
    for (std::size_t i = before; i < requests.size(); ++i) {
        ranges.insert(requests[i].Header("Range").value_or("none"));
    }
    EXPECT_EQ(ranges, (std::set<std::string>{"bytes=0-0", chunk(0), chunk(1), chunk(2), chunk(3)}));
}

// A pause state comes from outside and may name a file of the user's as its temporary file. Were it taken, the file
// would go with the process while the download waits for a server that has gone.
TEST(DownloadExit, KeepsAFileOfTheUsersThatAGivenStateNamesAsItsTemporaryFile) {
    const TempDir folder;
    std::string url;
    {
        const LoopbackServer gone{{.mSecurity = LoopbackServer::Security::kPlainHttp}};
        url = gone.Url("/movie");
    }
    WriteFile(folder / "movie.mp4", "old");
    WriteFile(folder / "thesis.docx", "my thesis");
    WriteFile(folder / "state.json", R"({"mUrl":")" + url + R"(","mHeaders":[],"mOutput":")" +
                                         (folder / "movie.mp4").native() +
                                         R"(","mStarted":"","mSize":9,"mETag":"","mDownloadedSize":0,"mTempFile":")" +
                                         (folder / "thesis.docx").native() +
                                         R"(","mChunks":[{"mStartByte":0,"mEndByte":8,"mComplete":false}]})");

    const Outcome outcome = RunProgram("e2e_download_host", {"resume", url, folder.Path()});
    ASSERT_EQ(outcome.mExitCode, 42) << outcome;
    EXPECT_TRUE(outcome.Printed("refused: the pause state's temporary file is not its output's")) << outcome;
    EXPECT_EQ(ListFolder(folder.Path()), (std::set<std::string>{"movie.mp4", "state.json", "thesis.docx"}));
    EXPECT_EQ(ReadFile(folder / "thesis.docx"), "my thesis");
    EXPECT_EQ(ReadFile(folder / "movie.mp4"), "old");
}

} // namespace
} // namespace qeltest

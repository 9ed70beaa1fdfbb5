// The download example as a user meets it.

#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>
#include <tests/support/LoopbackServer.h>
#include <tests/support/Nginx.h>
#include <tests/support/PeakMemory.h>
#include <tests/support/PrivateDisk.h>
#include <tests/support/RangedFile.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace qeltest {
namespace {

class Qelget : public testing::Test {
protected:
    Qelget() { WriteFile(mOutput, "old"); }

    bool HasTempFile() const { return std::filesystem::exists(mOutput + ".download.bin"); }

    const TempDir mFolder;
    const std::string mOutput = mFolder / "movie.mp4";
    const std::string mContent = RandomBytes(1'000'003);
    LoopbackServer mServer{{.mSecurity = LoopbackServer::Security::kPlainHttp}};
};

TEST_F(Qelget, FetchesFromNginxThroughARedirectInSilence) {
    const Nginx nginx;
    WriteFile(nginx.File("movie"), mContent);
    const Outcome outcome =
        RunProgram("qelget", {"--tokens", "3", "--chunk-size", "65536", nginx.Url("moved/movie"), mOutput});
    EXPECT_EQ(outcome.mExitCode, 0) << outcome;
    EXPECT_EQ(outcome.mOut + outcome.mErr, "");
    EXPECT_TRUE(ReadFile(mOutput) == mContent);
    EXPECT_FALSE(HasTempFile());
}

TEST_F(Qelget, DrawsABarOnATerminal) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_TRUE(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    mServer.On("GET", "/movie", RangedFile{mContent});
    ChildProcess child("sh", {"-c", R"(exec "$0" "$1" "$2" 2>"$3")", ProgramPath("qelget"), mServer.Url("/movie"),
                              mOutput, ::ptsname(terminal)});
    ASSERT_EQ(child.Wait().mExitCode, 0);

    std::string shown;
    for (char letter = 0; ::read(terminal, &letter, 1) == 1;) {
        shown += letter;
    }
    ::close(terminal);
    EXPECT_PRED_FORMAT2(testing::IsSubstring, "####] 100%", shown);
}

TEST_F(Qelget, SaysWhyItFailed) {
    mServer.On("GET", "/gone", HttpReply{410, "gone\x1b[2J"});
    const struct {
        std::vector<std::string> mArguments;
        int mExitCode;
        std::string mText;
    } cases[] = {
        {{mServer.Url("/gone"), mOutput}, 1, "Failed: gone [2J (HTTP 410)"},
        {{mServer.Url("/gone"), mFolder / "no/such/folder"}, 1, "No such file or directory"},
        {{"--chunk-size", "0", mServer.Url("/gone"), mOutput}, 2, "Usage: "},
        {{"--tokens", "3", mServer.Url("/gone")}, 2, "Usage: "},
    };
    for (const auto& test : cases) {
        const Outcome outcome = RunProgram("qelget", test.mArguments);
        EXPECT_EQ(outcome.mExitCode, test.mExitCode) << outcome;
        EXPECT_TRUE(outcome.Printed(test.mText)) << outcome;
        EXPECT_EQ(ReadFile(mOutput), "old");
    }
}

// The "[category:level] label" that each trace line of that text begins with.
std::set<std::string> TraceLabels(const std::string& inText) {
    std::set<std::string> labels;
    std::istringstream lines(inText);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t labelStart = line.find("] ");
        if (line.starts_with('[') && labelStart != std::string::npos) {
            labels.insert(line.substr(0, line.find_first_of("[,: ", labelStart + 2)));
        }
    }
    return labels;
}

// What the host's guide says of a server that ignores ranges, of one that breaks off every chunk and of a URL that is
// not http, in the words that qelget prints, and the trace lines that it names.
TEST_F(Qelget, FailsAsTheGuideSays) {
    const std::string guide = ReadFile(SourcePath("docs/host-guide.md"));
    const auto said = [](const Outcome& inOutcome) {
        const std::size_t start = inOutcome.mErr.find("qelget: ");
        return start == std::string::npos ? "" : inOutcome.mErr.substr(start, inOutcome.mErr.find('\n', start) - start);
    };

    mServer.On("GET", "/whole", HttpReply{200, mContent});
    mServer.On("GET", "/cut", [this](const HttpRequest& inRequest) {
        HttpReply reply = RangedFile{mContent}(inRequest);
        reply.mCutAfter = IsChunk(inRequest) ? std::optional<std::size_t>(10) : std::nullopt;
        return reply;
    });
    // Each chunk of /cut breaks off six times, five of them after a wait of 2 to 32 seconds.
    for (const std::string& url : {mServer.Url("/whole"), mServer.Url("/cut"), std::string("ftp://127.0.0.1/movie")}) {
        SCOPED_TRACE(url);
        const Outcome outcome = RunProgram("qelget", {"--chunk-size", "65536", url, mOutput});
        EXPECT_EQ(outcome.mExitCode, 1) << outcome;
        EXPECT_EQ(ReadFile(mOutput), "old");
        EXPECT_FALSE(HasTempFile());
        // Not the last line: each whole file that arrives for a chunk asserts, also after qelget has said why it
        // failed.
        ASSERT_NE(said(outcome), "") << outcome;
        EXPECT_PRED_FORMAT2(testing::IsSubstring, '`' + said(outcome) + '`', guide);
        for (const std::string& label : TraceLabels(outcome.mErr)) {
            EXPECT_PRED_FORMAT2(testing::IsSubstring, label, guide);
        }
    }

    // A server that ignores ranges serves a file of one chunk.
    EXPECT_EQ(RunProgram("qelget", {mServer.Url("/whole"), mOutput}).mExitCode, 0);
    EXPECT_TRUE(ReadFile(mOutput) == mContent);
}

TEST_F(Qelget, InterruptedOrKilledLeavesTheOldOutputAndCanBeRunAgain) {
    mServer.On("GET", "/movie", RangedFile{mContent});
    const std::vector<std::string> arguments{"--tokens", "1", "--chunk-size", "100000", mServer.Url("/movie"), mOutput};

    for (const int signal : {SIGINT, SIGKILL}) {
        mServer.Hold([](const HttpRequest& inRequest) { return inRequest.Header("Range") == "bytes=1000000-1000002"; });
        ChildProcess child(ProgramPath("qelget"), arguments);
        ASSERT_TRUE(mServer.WaitForHeld(1));
        child.Signal(signal);
        const Outcome outcome = child.Wait();
        mServer.Release();

        EXPECT_EQ(outcome.mExitCode == 1 && outcome.Printed("Canceled"), signal == SIGINT) << outcome;
        EXPECT_EQ(HasTempFile(), signal == SIGKILL);
        EXPECT_EQ(ReadFile(mOutput), "old");
    }

    EXPECT_EQ(RunProgram("qelget", arguments).mExitCode, 0);
    EXPECT_TRUE(ReadFile(mOutput) == mContent);
    EXPECT_FALSE(HasTempFile());
}

// A server that claims a file and then sends none of it. Only the chunks under way cost memory, and an interrupt ends
// the program as soon as it ends a small download.
TEST_F(Qelget, AClaimedSizeIsNoMemoryAndAnInterruptEndsItAtOnce) {
    using Clock = std::chrono::steady_clock;
    struct Run {
        long mPeakKiB = 0;
        Clock::duration mQuit{};
    };
    const auto run = [&](std::uint64_t inClaim) {
        // Room for the temporary file's length, none of which is written.
        const PrivateDisk disk(inClaim + (std::uint64_t{1} << 30));
        if (!disk.IsAvailable()) {
            return Run{};
        }
        mServer.On("GET", "/claim", HttpReply{206, "x", {{"Content-Range", fmt::format("bytes 0-0/{}", inClaim)}}});
        mServer.Hold(IsChunk);
        ChildProcess child(ProgramPath("qelget"), {"--chunk-size", "65536", mServer.Url("/claim"), disk.Path() / "a"});
        EXPECT_TRUE(mServer.WaitForHeld(5));
        const Clock::time_point interrupted = Clock::now();
        child.Signal(SIGINT);
        const Outcome outcome = child.Wait();
        const Run measured{outcome.mPeakMemoryKiB, Clock::now() - interrupted};
        mServer.Release();
        EXPECT_EQ(outcome.mExitCode, 1) << outcome;
        EXPECT_TRUE(outcome.Printed("Canceled")) << outcome;
        EXPECT_TRUE(std::filesystem::is_empty(disk.Path()));
        return measured;
    };
    const Run small = run(16 << 20);
    if (small.mPeakKiB == 0) {
        GTEST_SKIP() << "user namespaces are switched off";
    }
    const Run large = run(std::uint64_t{70} << 30);
    EXPECT_LT(large.mPeakKiB, (256 << 10) * kSanitizerFactor);
    EXPECT_LT(large.mQuit, small.mQuit + std::chrono::seconds(1));
    std::cout << fmt::format("peak {} and {} KiB, quit {} and {} ms\n", small.mPeakKiB, large.mPeakKiB,
                             std::chrono::duration_cast<std::chrono::milliseconds>(small.mQuit).count(),
                             std::chrono::duration_cast<std::chrono::milliseconds>(large.mQuit).count())
              << std::flush;
}

} // namespace
} // namespace qeltest

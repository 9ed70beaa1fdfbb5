// What a download costs while a server that claims a large file sends none of it: only a chunk that is under way may
// cost more than its place in the plan.

#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelappsupport/http/tests/DownloadFixture.h>
#include <qelcore/threads/Executor.h>
#include <tests/support/PeakMemory.h>
#include <tests/support/PrivateDisk.h>

#include <fmt/core.h>

#include <malloc.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>

namespace qelappsupport::http {
namespace {

using namespace qeltest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qelcore::filesupport::File;
using enum utility::ProgressState;

constexpr std::uint32_t kTokens = 5;
constexpr std::uint32_t kChunkSize = 64 << 10;
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = kMiB << 10;

double Milliseconds(Clock::duration inTime) {
    return std::chrono::duration<double, std::milli>(inTime).count();
}

struct Cost {
    Clock::duration mTime;
    long mKiB;
};

// Measures the work on a process whose freed memory has gone back to the system, so that the work's own counts.
Cost Measure(const std::function<void()>& inWork) {
    ::malloc_trim(0);
    const PeakMemory peak;
    const Clock::time_point begin = Clock::now();
    inWork();
    return {Clock::now() - begin, peak.GrowthKiB()};
}

// What writing the state of a fresh download of that size costs.
Cost WritingTheState(std::uint64_t inSize) {
    HTTPDownloadState state{.mSize = inSize};
    for (std::uint64_t start = 0; start < inSize; start += kChunkSize) {
        state.mChunks.push_back({start, std::min(start + kChunkSize, inSize) - 1});
    }
    return Measure([&] { WriteDownloadStateJSON(state); });
}

struct Claim {
    std::uint64_t mSize;
    long mMostMiB; // What the download may add to the process while it waits for its chunks, and is paused.
};

class DownloadClaim : public testing::TestWithParam<Claim> {};

TEST_P(DownloadClaim, CostsWhatItsChunksUnderWayCostAndStopsAtOnce) {
    const Claim claim = GetParam();
    // The temporary file gets the claimed length, which a real file system must have room for, but no block of it is
    // written.
    const PrivateDisk disk(claim.mSize + kGiB);
    if (!disk.IsAvailable()) {
        GTEST_SKIP() << "user namespaces are switched off";
    }
    LoopbackServer server;
    server.On("GET", "/file", HttpReply{206, "x", {{"Content-Range", fmt::format("bytes 0-0/{}", claim.mSize)}}});
    server.Hold(IsChunk);
    const auto manager = boost::make_shared<HTTPDownloadManager>(kTokens, kChunkSize);
    const std::filesystem::path output = disk.Path() / "movie.mp4";

    const Cost writing = WritingTheState(claim.mSize);

    HTTPDownloadStreamPtr stream;
    std::optional<Completion> end;
    utility::ProgressItemP item;
    bool isWaiting = false;
    const Cost running = Measure([&] {
        stream = manager->NewDownload(server.Url("/file"), File(output), {}, false);
        end.emplace(stream);
        stream->StartDownload();
        item = stream->GetProgressItem();
        isWaiting = server.WaitForHeld(kTokens) && qelcore::threads::GetIOBoundExecutor()->Flush(kPatience);
    });
    ASSERT_TRUE(isWaiting);
    EXPECT_LT(running.mKiB, claim.mMostMiB * kSanitizerFactor << 10);

    utility::ProgressState request = kPaused;
    const Cost pause = Measure([&] { item->DoPauseOrResumeProgress(request); });
    EXPECT_EQ(item->GetProgressState(), kPaused);
    EXPECT_LT(pause.mTime, 2 * writing.mTime + 100ms);
    EXPECT_LT(pause.mKiB, 2 * writing.mKiB + (8 << 10) * kSanitizerFactor);
    EXPECT_LT(running.mKiB + pause.mKiB, claim.mMostMiB * kSanitizerFactor << 10);
    server.Release();

    server.Hold(IsChunk);
    request = kResumed;
    item->DoPauseOrResumeProgress(request);
    ASSERT_TRUE(server.WaitForHeld(kTokens));
    ASSERT_TRUE(qelcore::threads::GetIOBoundExecutor()->Flush(kPatience));
    const Cost cancel = Measure([&] { EXPECT_TRUE(item->DoCancelProgress()); });
    EXPECT_LT(cancel.mTime, 50ms);
    EXPECT_FALSE(end->Await());
    EXPECT_EQ(ListFolder(disk.Path()), Names{});
    server.Release();

    std::cout << fmt::format("running {} KiB; pause {:.1f} ms, {} KiB; writing the state {:.1f} ms, {} KiB; "
                             "cancel {:.2f} ms\n",
                             running.mKiB, Milliseconds(pause.mTime), pause.mKiB, Milliseconds(writing.mTime),
                             writing.mKiB, Milliseconds(cancel.mTime))
              << std::flush;
}

INSTANTIATE_TEST_SUITE_P(, DownloadClaim,
                         testing::Values(Claim{16 * kMiB, 8}, Claim{8 * kGiB, 32}, Claim{70 * kGiB, 192}),
                         [](const auto& inClaim) { return fmt::format("{}MiB", inClaim.param.mSize / kMiB); });

} // namespace
} // namespace qelappsupport::http

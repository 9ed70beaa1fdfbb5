// Downloads of one manager beside a server that stops sending, or sends a byte now and then, in mid-chunk.

#include <qelappsupport/http/tests/DownloadFixture.h>
#include <qelcore/string/String.h>
#include <tests/support/ManualClock.h>

#include <fmt/core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace qelappsupport::http {
namespace {

using namespace qeltest;
using namespace std::chrono_literals;
using qelcore::filesupport::File;
using Clock = std::chrono::steady_clock;

// Plain HTTP on 127.0.0.1. The probe gets its answer; a chunk gets its head and its first bytes, and then one byte for
// each drip interval, or nothing at all, until the client hangs up. Given a file and a pace, it serves that file's own
// bytes to each connection at that many a second, as a slow link does.
class TrickleServer {
public:
    TrickleServer(std::uint64_t inFileSize, std::optional<std::chrono::milliseconds> inDrip)
        : TrickleServer(inFileSize, inDrip, {}, 0) {}

    TrickleServer(const std::string& inContent, std::uint32_t inBytesPerSecond)
        : TrickleServer(inContent.size(), std::nullopt, inContent, inBytesPerSecond) {}

    ~TrickleServer() {
        mAcceptor.request_stop();
        mAcceptor.join();
        const std::lock_guard lock(mMutex);
        for (std::jthread& connection : mConnections) {
            connection.request_stop();
        }
        mConnections.clear();
        close(mListener);
    }

    std::string Url() const { return fmt::format("http://127.0.0.1:{}/file", mPort); }

    std::size_t ChunkRequests() const {
        const std::lock_guard lock(mMutex);
        return mChunkRequests;
    }

private:
    static constexpr auto kTick = 50ms;
    static constexpr std::size_t kFirstBytes = 100;

    TrickleServer(std::uint64_t inFileSize, std::optional<std::chrono::milliseconds> inDrip, std::string inContent,
                  std::uint32_t inBytesPerSecond)
        : mFileSize(inFileSize),
          mDrip(inDrip),
          mContent(std::move(inContent)),
          mBytesPerSecond(inBytesPerSecond),
          mListener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t length = sizeof(address);
        auto* const generic = reinterpret_cast<sockaddr*>(&address);
        if (mListener < 0 || bind(mListener, generic, length) != 0 || listen(mListener, 64) != 0 ||
            getsockname(mListener, generic, &length) != 0) {
            throw std::runtime_error("no listening socket");
        }
        mPort = ntohs(address.sin_port);
        mAcceptor = std::jthread([this](const std::stop_token& inStop) { Accept(inStop); });
    }

    static bool WaitForInput(int inSocket, std::chrono::milliseconds inTimeout) {
        pollfd entry{.fd = inSocket, .events = POLLIN, .revents = 0};
        return poll(&entry, 1, static_cast<int>(inTimeout.count())) > 0;
    }

    static bool Send(int inSocket, std::string_view inBytes) {
        return send(inSocket, inBytes.data(), inBytes.size(), MSG_NOSIGNAL) == std::ssize(inBytes);
    }

    void Accept(const std::stop_token& inStop) {
        while (!inStop.stop_requested()) {
            if (!WaitForInput(mListener, kTick)) {
                continue;
            }
            const int connection = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                const std::lock_guard lock(mMutex);
                mConnections.emplace_back([this, connection](const std::stop_token& inConnectionStop) {
                    Serve(connection, inConnectionStop);
                    close(connection);
                });
            }
        }
    }

    void Serve(int inSocket, const std::stop_token& inStop) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && !inStop.stop_requested()) {
            if (!WaitForInput(inSocket, kTick)) {
                continue;
            }
            const ssize_t received = recv(inSocket, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                return;
            }
            head.append(buffer, static_cast<std::size_t>(received));
        }
        // Read by hand: a regular expression would have the standard library fill its character tables on this
        // thread while a loopback server's thread may be filling them too.
        const std::string lowered = qelcore::string::LowerCase(head);
        const std::size_t at = lowered.find("range:");
        unsigned long long first = 0;
        unsigned long long last = 0;
        if (at == std::string::npos ||
            std::sscanf(lowered.c_str() + at, "range: bytes=%llu-%llu", &first, &last) != 2) {
            return;
        }
        const std::size_t size = last - first + 1;
        const bool isProbe = first == 0 && last == 0;
        if (!isProbe) {
            const std::lock_guard lock(mMutex);
            ++mChunkRequests;
        }
        if (!Send(inSocket, fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\n"
                                        "Content-Length: {}\r\nConnection: close\r\n\r\n",
                                        first, last, mFileSize, size))) {
            return;
        }
        if (mBytesPerSecond > 0) {
            SendPaced(inSocket, std::string_view(mContent).substr(first, size), inStop);
            return;
        }
        if (!Send(inSocket, std::string(isProbe ? size : kFirstBytes, 'x')) || isProbe) {
            return;
        }
        // A hang-up makes the socket readable.
        while (!inStop.stop_requested() && !WaitForInput(inSocket, mDrip.value_or(kTick))) {
            if (mDrip && !Send(inSocket, "x")) {
                return;
            }
        }
    }

    // No faster than the pace, at every moment: a slice for each tick, the next when it is due.
    void SendPaced(int inSocket, std::string_view inBytes, const std::stop_token& inStop) const {
        const std::size_t slice = std::max<std::size_t>(1, mBytesPerSecond * kTick.count() / 1000);
        const Clock::time_point start = Clock::now();
        for (std::size_t sent = 0; sent < inBytes.size() && !inStop.stop_requested(); sent += slice) {
            std::this_thread::sleep_until(start + sent * 1000ms / mBytesPerSecond);
            if (!Send(inSocket, inBytes.substr(sent, slice))) {
                return;
            }
        }
    }

    const std::uint64_t mFileSize;
    const std::optional<std::chrono::milliseconds> mDrip;
    const std::string mContent;
    const std::uint32_t mBytesPerSecond; // 0: no file of its own, but the drip.
    const int mListener;
    int mPort = 0;

    mutable std::mutex mMutex; // Guards all below.
    std::list<std::jthread> mConnections;
    std::size_t mChunkRequests = 0;

    std::jthread mAcceptor; // Last: it stops before the rest goes.
};

TEST(DownloadStall, AServerThatStallsOrDripsHoldsTheTokensForOneStallAndFailsInTime) {
    constexpr std::uint32_t kTokens = 5;
    constexpr std::uint32_t kChunkSize = 64 << 10;
    constexpr auto kStall = 2s;
    constexpr int kAttempts = 6;

    for (const std::optional<std::chrono::milliseconds> drip :
         {std::optional(500ms), std::optional<std::chrono::milliseconds>()}) {
        SCOPED_TRACE(drip ? "dripping" : "stalled");
        ManualClock clock; // The waits before retries are in the test's hands; the stalls are real.
        const qelcore::config::ScopedSetting stall(kDownloadStallSeconds, std::to_string(kStall.count()));
        const TempDir folder;
        const auto manager = boost::make_shared<HTTPDownloadManager>(kTokens, kChunkSize);

        // Many more chunks than tokens, all ahead of the healthy download's.
        TrickleServer trickle(std::uint64_t{40} * kChunkSize, drip);
        const HTTPDownloadStreamPtr stuck = manager->NewDownload(trickle.Url(), File(folder / "stuck"), {}, false);
        const Completion stuckEnd(stuck);
        stuck->StartDownload();
        ASSERT_TRUE(WaitUntil([&] { return trickle.ChunkRequests() == kTokens; }));

        LoopbackServer server;
        const RangedFile remote{RandomBytes(1 << 20)};
        server.On("GET", "/file", remote);
        const Clock::time_point healthyStart = Clock::now();
        const HTTPDownloadStreamPtr healthy =
            manager->NewDownload(server.Url("/file"), File(folder / "healthy"), {}, false);
        const Completion healthyEnd(healthy);
        healthy->StartDownload();
        ASSERT_TRUE(healthyEnd.Await());
        const auto waited = Clock::now() - healthyStart;
        EXPECT_GE(waited, kStall - 1s);
        EXPECT_LT(waited, kStall + 5s) << std::chrono::duration<double>(waited).count() << " s";
        EXPECT_TRUE(ReadFile(folder / "healthy") == remote.mContent);

        // Each chunk that stalled is sent again after each of its waits; the others wait until the server answers.
        const Clock::time_point retriesStart = Clock::now();
        EXPECT_TRUE(WaitUntil([&] {
            clock.Advance(1min);
            return stuckEnd.Count() > 0;
        }));
        const auto failedAfter = Clock::now() - retriesStart;
        EXPECT_LT(failedAfter, (kAttempts - 1) * (kStall + 3s))
            << std::chrono::duration<double>(failedAfter).count() << " s";
        EXPECT_FALSE(stuck->Succeeded());
        EXPECT_LE(trickle.ChunkRequests(), kTokens * kAttempts);
        EXPECT_GE(trickle.ChunkRequests(), kTokens + kAttempts - 1);
        EXPECT_EQ(ListFolder(folder.Path()), Names{"healthy"});
    }
}

// A link that gives each connection 800 bytes a second is slow, yet far from a stall when all the requests that a
// manager lets run at once take part: the download completes, with no chunk sent twice. A link that moves less than
// the floor in all still stalls.
TEST(DownloadStall, ASlowLinkCompletesADownloadThatAllTheTokensShare) {
    constexpr std::uint32_t kBytesPerSecond = 800;
    constexpr std::uint32_t kChunkSize = 4000; // Five seconds a chunk: more than two stall periods.
    constexpr auto kChunkTime = 5s;
    const qelcore::config::ScopedSetting stall(kDownloadStallSeconds, "2");
    const struct {
        std::uint32_t mTokens;
        bool mCompletes;
    } cases[] = {{5, true}, {1, false}};

    for (const auto& row : cases) {
        SCOPED_TRACE(fmt::format("{} tokens", row.mTokens));
        const TempDir folder;
        const auto manager = boost::make_shared<HTTPDownloadManager>(row.mTokens, kChunkSize);
        const std::string content = RandomBytes(std::size_t{row.mTokens} * kChunkSize); // A chunk for each token.
        TrickleServer slow(content, kBytesPerSecond);
        const HTTPDownloadStreamPtr download = manager->NewDownload(slow.Url(), File(folder / "slow"), {}, false);
        const Completion end(download);
        const Clock::time_point start = Clock::now();
        download->StartDownload();

        // A chunk that stalled is sent again after a wait of two seconds.
        ASSERT_TRUE(WaitUntil([&] { return end.Count() > 0 || slow.ChunkRequests() > row.mTokens; }));
        const auto took = Clock::now() - start;
        if (row.mCompletes) {
            ASSERT_EQ(slow.ChunkRequests(), row.mTokens);
            ASSERT_TRUE(end.Await());
            EXPECT_GE(took, kChunkTime - 1s);
            EXPECT_LT(took, kChunkTime + 3s) << std::chrono::duration<double>(took).count() << " s";
            EXPECT_TRUE(ReadFile(folder / "slow") == content);
        } else {
            EXPECT_EQ(end.Count(), 0);
            download->CancelDownload();
            EXPECT_FALSE(end.Await());
        }
    }
}

// However many tokens share the floor, a request that drips a few bytes a second still stalls and its download fails
// in bounded time, also with more tokens than the manager lets run at once: a share of a byte or two would let such a
// server hold its tokens for good.
TEST(DownloadStall, ADripStillStallsHoweverManyTokensShareTheFloor) {
    constexpr std::uint32_t kChunkSize = 64 << 10;
    constexpr auto kStall = 2s;
    constexpr std::size_t kAttempts = 6;

    for (const std::uint32_t tokens : {std::uint32_t{4096}, std::numeric_limits<std::uint32_t>::max()}) {
        SCOPED_TRACE(fmt::format("{} tokens", tokens));
        ManualClock clock; // The waits before retries are in the test's hands; the stalls are real.
        const qelcore::config::ScopedSetting stall(kDownloadStallSeconds, std::to_string(kStall.count()));
        const TempDir folder;
        const auto manager = boost::make_shared<HTTPDownloadManager>(tokens, kChunkSize);
        TrickleServer drip(kChunkSize, 500ms);
        const HTTPDownloadStreamPtr download = manager->NewDownload(drip.Url(), File(folder / "drip"), {}, false);
        const Completion end(download);
        const Clock::time_point start = Clock::now();
        download->StartDownload();

        EXPECT_TRUE(WaitUntil([&] {
            clock.Advance(1min);
            return end.Count() > 0;
        }));
        // Each attempt's first bytes keep its rate above the share for a few seconds before the stall begins.
        const auto took = Clock::now() - start;
        EXPECT_LT(took, kAttempts * (kStall + 6s)) << std::chrono::duration<double>(took).count() << " s";
        EXPECT_FALSE(download->Succeeded());
        EXPECT_EQ(drip.ChunkRequests(), kAttempts);
        download->CancelDownload();
    }
}

// After its last attempt, a download that got no answer fails with status 0 and the network layer's reason.
TEST(DownloadStall, ADownloadThatGetsNoAnswerSaysWhy) {
    ManualClock clock; // The waits before retries are in the test's hands; the stalls are real.
    const qelcore::config::ScopedSetting stall(kDownloadStallSeconds, "2");
    const struct {
        std::string mName;
        std::uint32_t mTokens;
        std::uint32_t mChunkSize;
        HttpReply mChunkReply; // How a chunk's bytes go out; they are the file's.
        qelnet::Error mError;
    } cases[] = {
        // One chunk, which takes longer than a stall period.
        {"one token on a link of 800 bytes a second",
         1,
         4500,
         {.mBytesPerSecond = 800},
         qelnet::Error::kConnectionLost},
        {"a connection that breaks off", 2, Scene::kChunkSize, {.mCutAfter = 10}, qelnet::Error::kConnectionLost},
        {"no server", 2, Scene::kChunkSize, {}, qelnet::Error::kUnreachable},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mName);
        Scene scene;
        scene.mManager = boost::make_shared<HTTPDownloadManager>(row.mTokens, row.mChunkSize);
        scene.mServer.On("GET", "/file", [&scene, &row](const HttpRequest& inRequest) {
            HttpReply reply = scene.mRemote(inRequest);
            if (IsChunk(inRequest)) {
                reply.mCutAfter = row.mChunkReply.mCutAfter;
                reply.mBytesPerSecond = row.mChunkReply.mBytesPerSecond;
            }
            return reply;
        });
        const LoopbackServer closed({.mStart = false});
        scene.Start(row.mError == qelnet::Error::kUnreachable ? closed.Url("/file") : "");
        ASSERT_TRUE(WaitUntil([&] {
            clock.Advance(1min);
            return scene.mCompletion->Count() > 0;
        }));
        scene.ExpectFailure("Failed: ");
        const qelnet::ResponsePtr failure = scene.mStream->Failed();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->GetStatusCode(), qelnet::kStatusNoAnswer);
        EXPECT_EQ(failure->GetError(), row.mError);
        EXPECT_FALSE(failure->GetPayload());
    }
}

// Chunks that sit out their wait hold no token, and a pause, a resume or a cancel then leaves every token free: each
// time, a download of another server gets all five at once, and no more.
TEST(DownloadStall, APauseOrACancelWhileChunksWaitToBeSentAgainLeavesEveryToken) {
    constexpr std::uint32_t kTokens = 5;
    constexpr std::uint32_t kChunkSize = 64 << 10;
    ManualClock clock; // The chunks wait for the test.
    const qelcore::config::ScopedSetting stall(kDownloadStallSeconds, "2");
    const TempDir folder;
    const auto manager = boost::make_shared<HTTPDownloadManager>(kTokens, kChunkSize);
    TrickleServer trickle(std::uint64_t{40} * kChunkSize, std::nullopt);
    const HTTPDownloadStreamPtr stuck = manager->NewDownload(trickle.Url(), File(folder / "stuck"), {}, false);
    const Completion stuckEnd(stuck);
    stuck->StartDownload();
    const utility::ProgressItemP item = stuck->GetProgressItem();
    const auto stallAndWait = [&](std::size_t inRequests) {
        return WaitUntil([&] { return trickle.ChunkRequests() == inRequests; }) && clock.WaitForTimers(kTokens);
    };

    LoopbackServer server;
    const RangedFile remote{RandomBytes(8 * kChunkSize)};
    server.On("GET", "/file", remote);
    int downloads = 0;
    const auto getsAllTokens = [&] {
        const qelcore::config::ScopedSetting patient(kDownloadStallSeconds, "60");
        server.Hold([](const auto& inRequest) { return RangeOf(inRequest) != "bytes=0-0"; });
        const std::string name = std::to_string(++downloads);
        const HTTPDownloadStreamPtr other = manager->NewDownload(server.Url("/file"), File(folder / name), {}, false);
        const Completion otherEnd(other);
        other->StartDownload();
        const bool all = server.WaitForHeld(kTokens, 10s) && !server.WaitForHeld(kTokens + 1, 200ms);
        server.Release();
        return otherEnd.Await() && all;
    };

    ASSERT_TRUE(stallAndWait(kTokens));
    ASSERT_TRUE(getsAllTokens()) << "while the chunks wait";

    utility::ProgressState request = utility::ProgressState::kPaused;
    item->DoPauseOrResumeProgress(request);
    clock.Advance(1min); // The waits end, and nothing is sent again.
    ASSERT_TRUE(getsAllTokens()) << "paused";
    EXPECT_EQ(trickle.ChunkRequests(), kTokens);

    request = utility::ProgressState::kResumed;
    item->DoPauseOrResumeProgress(request);
    ASSERT_TRUE(stallAndWait(2 * kTokens));
    ASSERT_TRUE(getsAllTokens()) << "resumed, while the chunks wait";

    stuck->CancelDownload();
    EXPECT_FALSE(stuckEnd.Await());
    clock.Advance(1min);
    EXPECT_TRUE(getsAllTokens()) << "cancelled";
    EXPECT_EQ(trickle.ChunkRequests(), 2 * kTokens);
    EXPECT_EQ(stuckEnd.Count(), 1);
    EXPECT_EQ(ListFolder(folder.Path()), (Names{"1", "2", "3", "4"}));
}

} // namespace
} // namespace qelappsupport::http

// Downloads from nginx into a folder in memory, against the curl program.

#include <bench/support/Comparison.h>
#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelcore/threads/MainThread.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/Nginx.h>
#include <tests/support/RangedFile.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace qelappsupport::http;
using namespace std::chrono_literals;

constexpr const char* kMemory = "/dev/shm";
constexpr std::size_t kMiB = 1 << 20;
// 1024 blocks of 1 MiB make a file of 1 GiB.
constexpr std::size_t kLargeSize = 1024 * kMiB;
// 96 << 10 is 98304 KiB, or 96 MiB. The large file is more than ten times that, so a program that
// held it whole in memory would fail the check in LargeWithQelget.
constexpr long kMostMemoryKiB = 96 << 10;
constexpr std::size_t kSmallSize = 16 << 10;
constexpr int kSmallCount = 1000;
constexpr int kAtOnce = 50; // What curl --parallel does.

struct Server : qeltest::Nginx {
    // The large file repeats one random block 1024 times, so the constructor needs no more than
    // that 1 MiB as source.
    Server() : Nginx(kMemory) {
        const std::string block = qeltest::RandomBytes(kMiB);
        std::ofstream large(File("large"), std::ios::binary);
        for (std::size_t written = 0; written < kLargeSize; written += kMiB) {
            large << block;
        }
        // File i starts i bytes into the block, so neighbours differ by a shift of one byte. The
        // last starts at 999, and 999 + 16384 is far below 1 MiB, so substr never comes up short.
        // The names 0 to 999 are what both small-file benchmarks ask for.
        for (int i = 0; i < kSmallCount; ++i) {
            qeltest::WriteFile(File(std::to_string(i)), block.substr(i, kSmallSize));
        }
    }
};

// Times the work of filling an empty folder with that many files of that size.
void Measure(benchmark::State& ioState, int inCount, std::size_t inSize,
             const std::function<bool(const Server&, const fs::path&)>& inWork) {
    // Static, so the first call writes the files and later benchmarks share them. This happens
    // before the timed loop.
    static const Server sServer;
    const qeltest::TempDir folder(kMemory);
    bool succeeded = false;
    for ([[maybe_unused]] auto _ : ioState) {
        succeeded = inWork(sServer, folder.Path());
    }
    // Runs after the timing. A missing or partial file leaves the count below inCount. Sizes are
    // compared, not contents.
    const auto isWhole = [&](const fs::directory_entry& inFile) { return inFile.file_size() == inSize; };
    if (!succeeded || std::ranges::count_if(fs::directory_iterator(folder.Path()), isWhole) != inCount) {
        ioState.SkipWithError("the download failed or took too much memory");
    }
}

// With -f in the arguments, curl exits with an error for an HTTP error status instead of saving
// the error page.
bool Curl(const std::vector<std::string>& inArguments) {
    return qeltest::ChildProcess("curl", inArguments).Wait().mExitCode == 0;
}

void LargeWithQelget(benchmark::State& ioState) {
    Measure(ioState, 1, kLargeSize, [&](const Server& inServer, const fs::path& inFolder) {
        const qeltest::Outcome outcome = qeltest::RunProgram("qelget", {inServer.Url("large"), inFolder / "large"});
        ioState.counters["peak MiB"] = static_cast<double>(outcome.mPeakMemoryKiB) / 1024;
        return outcome.mExitCode == 0 && outcome.mPeakMemoryKiB <= kMostMemoryKiB;
    });
}

void LargeWithCurl(benchmark::State& ioState) {
    Measure(ioState, 1, kLargeSize, [](const Server& inServer, const fs::path& inFolder) {
        return Curl({"-sf", "-o", inFolder / "large", inServer.Url("large")});
    });
}

// The main thread starts a download whenever one ends, and keeps up with the progress model meanwhile.
void ManyWithManager(benchmark::State& ioState) {
    Measure(ioState, kSmallCount, kSmallSize, [](const Server& inServer, const fs::path& inFolder) {
        const auto manager = boost::make_shared<HTTPDownloadManager>(kAtOnce, 5 * kMiB);
        int started = 0;
        int ended = 0;
        // Counts removals whatever their outcome, because Measure judges the files later. The
        // increment goes through CallFromMainThread, so the loop below can read a plain int.
        manager->mRemovedSignal.connect(
            [&](const auto&, const auto&) { qelcore::threads::CallFromMainThread([&] { ++ended; }); });
        while (ended < kSmallCount) {
            // Keeps at most 50 downloads open. With none ended it starts 0 to 49; after 3 have
            // ended it goes on to 52; with 960 ended, min(1010, 1000) stops it at the last file.
            for (; started < std::min(ended + kAtOnce, kSmallCount); ++started) {
                const std::string name = std::to_string(started);
                manager->NewDownload(inServer.Url(name), qelcore::filesupport::File(inFolder / name), {}, true);
            }
            qelcore::threads::DrainMainThreadQueue(1s);
        }
        return true;
    });
}

void ManyWithCurl(benchmark::State& ioState) {
    Measure(ioState, kSmallCount, kSmallSize, [](const Server& inServer, const fs::path& inFolder) {
        // curl expands [0-999] into a thousand addresses and puts the current number in place of
        // #1, which gives the same file names as the manager's side.
        return Curl({"-sf", "--parallel", "-o", inFolder / "#1", inServer.Url(fmt::format("[0-{}]", kSmallCount - 1))});
    });
}

// The final 1 allows one iteration per run, so the folder is still empty when the work starts.
const qelbench::Comparison kLarge{"download_large", 0.75, LargeWithQelget, LargeWithCurl, 1};
const qelbench::Comparison kMany{"download_many", 4.0, ManyWithManager, ManyWithCurl, 1};

} // namespace

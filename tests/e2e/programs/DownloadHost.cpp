// e2e_download_host WAY URL FOLDER
//
// Downloads the URL in chunks of 64 KiB into FOLDER/paused.bin until a chunk is saved, and pauses that download. Then
// downloads it into FOLDER/running.bin until a chunk is saved, writes "exiting" to standard output, and calls `exit`
// in the given way: "exit" from the main thread, "exit_from_thread" from a thread of its own. Its exit status is then
// `kStatus`. What goes wrong is written to standard error, after "e2e_download_host: ".
//
// With the way "resume" it instead resumes the download of the URL into FOLDER/movie.mp4 from the pause state in
// FOLDER/state.json, writes "refused: " and the reason to standard output if that throws, and then "exiting", and
// calls `exit` from the main thread.

#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelcore/config/Application.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace qelappsupport::http;
using namespace std::chrono_literals;

constexpr int kStatus = 42;
constexpr std::uint32_t kTokens = 5;
constexpr std::uint32_t kChunkSize = 64 << 10;

// Returns once the download has saved a chunk, or has ended.
HTTPDownloadStreamPtr StartUntilAChunkIsSaved(HTTPDownloadManager& ioManager, const std::string& inURL,
                                              const std::filesystem::path& inOutput) {
    HTTPDownloadStreamPtr stream = ioManager.NewDownload(inURL, qelcore::filesupport::File(inOutput), {}, false);
    const auto heard = std::make_shared<std::atomic<int>>(0);
    const auto hear = [heard](const auto&, const auto&) {
        ++*heard;
        heard->notify_all();
    };
    stream->mProgressSignal.connect(hear);
    stream->mCompletedSignal.connect(hear);
    stream->StartDownload();
    heard->wait(0);
    if (stream->Failed() || stream->Succeeded()) {
        std::fprintf(stderr, "e2e_download_host: the download of %s ended before the exit\n", inOutput.c_str());
    }
    return stream;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return EXIT_FAILURE;
    }
    const std::string way = argv[1];
    const std::string url = argv[2];
    const std::filesystem::path folder = argv[3];

    const qelcore::config::Application application;
    const auto manager = boost::make_shared<HTTPDownloadManager>(kTokens, kChunkSize);
    if (way == "resume") {
        std::ifstream file(folder / "state.json");
        const auto text =
            boost::make_shared<std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        const HTTPDownloadStreamPtr stream =
            manager->NewDownload(url, qelcore::filesupport::File(folder / "movie.mp4"), {}, false);
        try {
            manager->ResumeDownload(stream, boost::shared_ptr<void>(text, text->data()), true);
        } catch (const std::exception& refusal) {
            std::printf("refused: %s\n", refusal.what());
        }
        std::puts("exiting");
        std::fflush(stdout);
        std::exit(kStatus);
    }
    if (!StartUntilAChunkIsSaved(*manager, url, folder / "paused.bin")->PauseDownload()) {
        std::fputs("e2e_download_host: the download could not be paused\n", stderr);
    }
    const HTTPDownloadStreamPtr running = StartUntilAChunkIsSaved(*manager, url, folder / "running.bin");

    std::puts("exiting");
    std::fflush(stdout);
    if (way == "exit") {
        std::exit(kStatus);
    }
    std::thread([] { std::exit(kStatus); }).detach();
    for (;;) {
        std::this_thread::sleep_for(1h);
    }
}

// Downloads one URL into one file. It shows how a host starts a download, watches and cancels it through its progress
// item, and learns the outcome.

#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelcore/config/Application.h>
#include <qelcore/threads/MainThread.h>
#include <qelnet/Response.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace qelappsupport;
using namespace std::chrono_literals;
using qelcore::string::UTF16to8;

constexpr std::string_view kUsage = "Usage: qelget [--tokens N] [--chunk-size BYTES] URL FILE\n";

// main returns these to the shell, so scripts can tell a failed download from a wrong command
// line.
enum ExitStatus { kSucceeded = 0, kFailed = 1, kBadUsage = 2 };

// The initial values hold for options that are not given; the chunk size is then 5 << 20, or
// 5,242,880 bytes.
struct Options {
    std::uint32_t mTokens = 5;
    std::uint32_t mChunkSize = 5 << 20;
    std::string mURL;
    std::string mFile;
};

// The signal handler does nothing but set this flag, and the loop in Download acts on it, since
// little else may be done inside a handler.
std::atomic<bool> sInterrupted = false;

// The whole text must be a number: "12x" stops at the x and fails, as do "0", "-3" and 4294967296,
// which overflows 32 bits. A rejected text can still have changed outNumber, as "12x" leaves 12
// there, so the caller must discard it.
bool ReadPositive(std::string_view inText, std::uint32_t& outNumber) {
    const auto [end, error] = std::from_chars(inText.begin(), inText.end(), outNumber);
    return error == std::errc() && end == inText.end() && outNumber > 0;
}

std::optional<Options> ParseOptions(std::span<char*> inArguments) {
    Options options;
    // Options come in pairs ahead of the last two arguments. "--tokens 3 URL FILE" takes one pass
    // and leaves two, while "--tokens 3 URL" leaves one, which the size check below rejects.
    for (; inArguments.size() > 2; inArguments = inArguments.subspan(2)) {
        const std::string_view name = inArguments[0];
        std::uint32_t* const number = name == "--tokens"       ? &options.mTokens
                                      : name == "--chunk-size" ? &options.mChunkSize
                                                               : nullptr;
        if (!number || !ReadPositive(inArguments[1], *number)) {
            return std::nullopt;
        }
    }
    // The dash matters for "--tokens 3" alone: those two arguments skip the loop and would
    // otherwise pass for a URL and a file.
    if (inArguments.size() != 2 || inArguments[0][0] == '-') {
        return std::nullopt;
    }
    options.mURL = inArguments[0];
    options.mFile = inArguments[1];
    return options;
}

void DrawBar(const utility::ProgressItemP& inItem, const qelcore::UTF16String& /*inStatus*/) {
    constexpr int kWidth = 30;
    const float done = inItem->GetNormalizedValue();
    // The carriage return redraws over the previous bar, and the closing escape sequence erases
    // what a longer tool tip left behind. At 0.5 the bar has 15 of 30 marks. It goes to standard
    // error, as the failure messages do.
    fmt::print(stderr, "\r[{:<{}}] {:3.0f}% {}\x1b[K", std::string(static_cast<std::size_t>(done * kWidth), '#'),
               kWidth, done * 100, UTF16to8(inItem->GetToolTip()));
}

// Why the server's answer did not come.
std::string_view DescribeNoAnswer(qelnet::Error inError) {
    switch (inError) {
    case qelnet::Error::kUnreachable:
        return "no connection to the server";
    case qelnet::Error::kConnectionLost:
        return "the connection broke or stalled";
    case qelnet::Error::kTLS:
        return "the secure connection failed";
    default:
        return "no answer from the server";
    }
}

// The status may quote the server, which must not get to steer the terminal.
void PrintFailure(const utility::ProgressItem& inItem, const qelnet::Response& inFailure) {
    qelcore::UTF16String status = inItem.GetStatusMessage();
    // Done on the UTF-16 text, where each control character is a single unit. An escape, 0x1B,
    // becomes a space, and so do line breaks, 0x7F and the range from 0x80 to 0x9F.
    std::ranges::replace_if(
        status, [](char16_t inUnit) { return inUnit < 0x20 || (inUnit >= 0x7F && inUnit <= 0x9F); }, u' ');
    std::string detail;
    if (inFailure.GetStatusCode() > 0) {
        detail = fmt::format(" (HTTP {})", inFailure.GetStatusCode());
    } else if (!inFailure.GetPayload()) {
        detail = DescribeNoAnswer(inFailure.GetError());
    }
    fmt::print(stderr, "qelget: {}{}\n", UTF16to8(status), detail);
}

ExitStatus Download(const Options& inOptions) {
    // Declared before the application, and so destroyed after it, because the queued completion
    // writes to it by reference.
    bool ended = false;
    const qelcore::config::Application application;
    const auto manager = boost::make_shared<http::HTTPDownloadManager>(inOptions.mTokens, inOptions.mChunkSize);
    const auto stream = manager->NewDownload(inOptions.mURL, qelcore::filesupport::File(inOptions.mFile), {}, false);

    // Through the main thread's queue, the end arrives after the item's last change.
    stream->mCompletedSignal.connect(
        [&](const auto&, const auto&) { qelcore::threads::CallFromMainThread([&] { ended = true; }); });
    // Started after the signal is connected, so that even a download that ends at once is noticed.
    stream->StartDownload();

    const utility::ProgressItemP item = stream->GetProgressItem();
    const bool onTerminal = ::isatty(STDERR_FILENO) != 0;
    if (onTerminal) {
        item->SetProgressItemChangedNotificationFxn(
            std::make_shared<utility::ProgressItemValueChangedNotificationFxn>(DrawBar));
    }
    // Draining the queue is what sets ended, so the wait has to happen here. The 100 ms limit lets
    // the loop look at the interrupt flag even when nothing is queued. A cancel does not leave the
    // loop; the completion still has to arrive. The exchange clears the flag, so one signal
    // cancels once and a later one cancels again.
    while (!ended) {
        qelcore::threads::DrainMainThreadQueue(100ms);
        if (sInterrupted.exchange(false)) {
            item->DoCancelProgress();
        }
    }
    if (onTerminal) {
        fmt::print(stderr, "\n");
    }

    if (!stream->Succeeded()) {
        PrintFailure(*item, *stream->Failed());
        return kFailed;
    }
    return kSucceeded;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseOptions({argv + 1, argv + argc});
    if (!options) {
        fmt::print(stderr, "{}", kUsage);
        return kBadUsage;
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        std::signal(signal, [](int) { sInterrupted = true; });
    }
    try {
        return Download(*options);
    } catch (const std::exception& error) {
        fmt::print(stderr, "qelget: {}\n", error.what());
        return kFailed;
    }
}

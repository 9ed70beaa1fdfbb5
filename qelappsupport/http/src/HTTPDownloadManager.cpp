/*
 * Lists, pauses, resumes and cancels download streams, and waits for them to end. A new or resumed
 * stream sits in mDownloads and a paused one in mPausedDownloads, both guarded by mMutex; starts,
 * cancels and slots run with that mutex released. When a stream completes, its own slots run
 * first, then Forget drops the paused entry and RemoveDownload the listed one. Both wake
 * FlushAllDownloads, which waits on mRemoved after cancelling.
 */
#include <qelappsupport/http/HTTPDownloadManager.h>

#include <qelappsupport/http/src/DownloadTrace.h>
#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Clock.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace qelappsupport::http {
namespace {

constexpr std::chrono::seconds kLongestFlush{60};
// Larger token counts are cut to 2147483647 for the semaphore's signed count: the cast would turn
// 4294967295 into -1. mTokens keeps the number that was asked for.
constexpr std::uint32_t kMostTokens = std::numeric_limits<std::int32_t>::max();

// A slot that throws must not leave its download on the list, nor keep the others from being cancelled.
void Fire(HTTPDownloadSignal& inSignal, const HTTPDownloadManagerPtr& inManager,
          const HTTPDownloadStreamPtr& inStream) {
    try {
        inSignal(inManager, inStream);
    } catch (const std::exception& exception) {
        QEL_TRACE(kDownloadError, kDownloadTrace, fmt::format("Slot: Unexpected error: {}\n", exception.what()));
    }
}

} // namespace

HTTPDownloadManager::HTTPDownloadManager(std::uint32_t inTokens, std::uint32_t inChunkSize)
    : mSemaphore(
          boost::make_shared<corvex::DeferredSemaphore>(static_cast<std::int32_t>(std::min(inTokens, kMostTokens)))),
      mTokens(inTokens),
      mChunkSize(inChunkSize),
      mRequestProcessor(qelnet::http::GetGlobalRequestProcessor()) {
    if (inChunkSize == 0) {
        throw std::invalid_argument("the chunk size must not be 0");
    }
}

HTTPDownloadManager::~HTTPDownloadManager() = default;

HTTPDownloadStreamPtr HTTPDownloadManager::NewDownload(const qelnet::URL& inURL,
                                                       const qelcore::filesupport::File& inOutput,
                                                       const qelnet::Headers& inHeaders, bool inStart) {
    auto stream = boost::make_shared<HTTPDownloadStream>(inURL, inHeaders, inOutput, shared_from_this());
    {
        // The stream is listed before it starts. Were it to end before it was listed,
        // RemoveDownload would find nothing, and the entry added afterwards would keep a flush
        // waiting.
        const std::lock_guard lock(mMutex);
        mDownloads.push_back(stream);
    }
    if (inStart) {
        stream->StartDownload();
    }
    return stream;
}

void HTTPDownloadManager::PauseDownload(const HTTPDownloadStreamPtr& inStream,
                                        const boost::shared_ptr<void>& inPauseState) {
    const std::lock_guard lock(mMutex);
    // A cancel can overtake the pause that made the replacement.
    if (inStream && !inStream->HasEnded()) {
        mPausedDownloads.insert_or_assign(inStream, inPauseState);
    }
}

void HTTPDownloadManager::ResumeDownload(const HTTPDownloadStreamPtr& inStream, bool inStart) {
    {
        const std::lock_guard lock(mMutex);
        const auto entry = mPausedDownloads.find(inStream);
        // An unknown stream is ignored, and so is one that refuses its state. The entry is erased
        // only after Restore has succeeded, so a failed resume leaves the state in place for
        // another try.
        if (entry == mPausedDownloads.end() || !Restore(inStream, entry->second)) {
            return;
        }
        mPausedDownloads.erase(entry);
    }
    if (inStart) {
        inStream->StartDownload();
    }
}

// Takes the state from the caller instead of mPausedDownloads, and throws where the other overload
// returns silently.
void HTTPDownloadManager::ResumeDownload(const HTTPDownloadStreamPtr& inStream,
                                         const boost::shared_ptr<void>& inPauseState, bool inStart) {
    {
        const std::lock_guard lock(mMutex);
        if (!inStream || !Restore(inStream, inPauseState)) {
            throw std::runtime_error("download cannot be resumed");
        }
    }
    if (inStart) {
        inStream->StartDownload();
    }
}

// The caller holds mMutex. The state has to point to NUL-terminated text.
bool HTTPDownloadManager::Restore(const HTTPDownloadStreamPtr& inStream, const boost::shared_ptr<void>& inPauseState) {
    const char* text = inPauseState ? static_cast<const char*>(inPauseState.get()) : "";
    if (!inStream->Restore(ReadDownloadStateJSON(text))) {
        return false;
    }
    // RemoveDownload erases one entry per call, so a stream listed twice would leave one behind.
    if (std::ranges::find(mDownloads, inStream) == mDownloads.end()) {
        mDownloads.push_back(inStream);
    }
    return true;
}

void HTTPDownloadManager::RemoveDownload(const HTTPDownloadStreamPtr& inStream) {
    const HTTPDownloadManagerPtr self = shared_from_this();
    std::unique_lock lock(mMutex);
    const auto entry = std::ranges::find(mDownloads, inStream);
    if (entry == mDownloads.end()) {
        return;
    }
    const HTTPDownloadStreamPtr stream = *entry;
    mDownloads.erase(entry);
    // The list may be empty while the slots still run, so this count keeps a flush waiting. With
    // one download left, the list shrinks from 1 to 0 as the count rises from 0 to 1, and only the
    // decrement below lets the flush pass.
    ++mRemovalsUnderWay;
    lock.unlock();

    Fire(mRemovedSignal, self, stream);

    const std::lock_guard relock(mMutex);
    --mRemovalsUnderWay;
    mRemoved.notify_all();
}

void HTTPDownloadManager::OnCompleted(const HTTPDownloadStreamPtr& inStream) {
    Fire(inStream->mCompletedSignal, shared_from_this(), inStream);
    Forget(inStream);
}

void HTTPDownloadManager::Forget(const HTTPDownloadStreamPtr& inStream) {
    {
        const std::lock_guard lock(mMutex);
        mPausedDownloads.erase(inStream);
        // For a stream that is paused but not listed, RemoveDownload returns early, so this is the
        // notification that wakes a flush.
        mRemoved.notify_all();
    }
    RemoveDownload(inStream);
}

void HTTPDownloadManager::CancelAllDownloads(PausedDownloads inPaused) {
    std::vector<HTTPDownloadStreamPtr> streams;
    {
        const std::lock_guard lock(mMutex);
        // The cancels work on a copy, without the mutex, because a stream that ends is taken out
        // of both containers through Forget.
        streams = mDownloads;
        if (inPaused == PausedDownloads::kCancel) {
            for (const auto& [stream, state] : mPausedDownloads) {
                streams.push_back(stream);
            }
        }
    }
    for (const HTTPDownloadStreamPtr& stream : streams) {
        stream->CancelDownload();
    }
}

// Not to be called from a removed slot: that removal stays counted until the slot returns, so the
// wait would run its full minute.
void HTTPDownloadManager::FlushAllDownloads(PausedDownloads inPaused) {
    CancelAllDownloads(inPaused);

    // A paused stream that has ended keeps its entry until its slots have returned.
    const auto isFlushed = [this] {
        return mDownloads.empty() && mRemovalsUnderWay == 0 &&
               std::ranges::none_of(mPausedDownloads, [](const auto& inEntry) { return inEntry.first->HasEnded(); });
    };
    const std::shared_ptr<qelcore::threads::Clock> clock = qelcore::threads::GetClock();
    std::unique_lock lock(mMutex);
    const bool flushed = clock->WaitUntil(mRemoved, lock, clock->Now() + kLongestFlush, isFlushed);
    lock.unlock();
    QEL_ASSERT_AS(flushed, "duration < maxWait", "00:01:00 timeout waiting for downloads to flush");
}

} // namespace qelappsupport::http

// Makes downloads, keeps the running and the paused ones, and limits how many chunks they fetch at once.
//
//     const auto manager = boost::make_shared<HTTPDownloadManager>(5, 5 << 20);
//     const HTTPDownloadStreamPtr download = manager->NewDownload(url, file, {}, false);
//     download->mCompletedSignal.connect([](const auto&, const auto& inEnded) { Show(inEnded->Succeeded()); });
//     download->StartDownload();
#pragma once

#include <qelappsupport/corvex/defer_semaphore.h>
#include <qelappsupport/http/HTTPDownloadStream.h>
#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/filesupport/File.h>
#include <qelnet/http/RequestProcessor.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace qelappsupport::http {

// A request of a download that moves fewer bytes a second than its share of the floor, for as many seconds as the first
// setting says, has stalled: it ends without an answer, and is sent again after a wait that it sits out without a
// token. The floor holds for the requests that a manager lets run at once, together: each one's share is the floor
// divided by the manager's tokens, or by 32 when it has more, rounded up. So a slow link whose connections move the
// floor between them completes its downloads, while a server that drips a few bytes a second, which would hold its
// tokens as firmly as one that sends nothing, does not, however many tokens there are. A value that is no positive
// number counts as the default.
inline constexpr qelcore::config::Setting kDownloadStallSeconds{"downloads.stall_seconds", "60"};
inline constexpr qelcore::config::Setting kDownloadStallFloor{"downloads.stall_bytes_per_second", "1024"};

// What cancelling all downloads does to the paused ones.
enum class PausedDownloads { kKeep, kCancel };

// Thread-safe. Must be owned by an HTTPDownloadManagerPtr; otherwise it throws boost::bad_weak_ptr.
//
// Destroying it cancels nothing: running downloads end without a signal, and paused ones leave their temporary files.
class QEL_EXPORT HTTPDownloadManager : public boost::enable_shared_from_this<HTTPDownloadManager> {
public:
    // At most inTokens chunks, of all downloads together, are being fetched or saved at once. A chunk that waits to be
    // sent again holds no token, and while one does, the chunks of its download that were not sent yet let those of
    // other downloads go first. Throws std::invalid_argument for a chunk size of 0.
    HTTPDownloadManager(std::uint32_t inTokens, std::uint32_t inChunkSize);
    ~HTTPDownloadManager();

    // To miss no signal, pass false, connect, and then start the stream. If the start throws, the stream stays listed.
    HTTPDownloadStreamPtr NewDownload(const qelnet::URL& inURL, const qelcore::filesupport::File& inOutput,
                                      const qelnet::Headers& inHeaders, bool inStart);

    // Holds a replacement stream with its pause state, a NUL-terminated JSON text. HTTPDownloadStream::PauseDownload
    // calls this.
    void PauseDownload(const HTTPDownloadStreamPtr& inStream, const boost::shared_ptr<void>& inPauseState);

    // Resumes a stream that this manager holds as paused; does nothing for any other. The download fetches only the
    // missing chunks, and fails if the remote file or the temporary file has changed meanwhile.
    void ResumeDownload(const HTTPDownloadStreamPtr& inStream, bool inStart);

    // The same from the given state, for a stream that is paused or has not started. Throws, and changes nothing, if
    // the state cannot be read, is not this download's, or the stream is past that. A state is the download's if it
    // names the stream's output (a stream made for a paused download takes the state's), one of the temporary files
    // that the download names beside that output, "<output>.download.bin" or "<output>.2.download.bin" and so on (or
    // none, if the download had not started), and chunks that cover the file from its first byte to its last, each
    // byte once and in order.
    void ResumeDownload(const HTTPDownloadStreamPtr& inStream, const boost::shared_ptr<void>& inPauseState,
                        bool inStart);

    // Takes a stream off the list without stopping it. A download that ends or is paused does that itself.
    void RemoveDownload(const HTTPDownloadStreamPtr& inStream);

    // Cancels every listed download, started or not.
    void CancelAllDownloads(PausedDownloads inPaused = PausedDownloads::kKeep);

    // Cancels them and waits, for a minute at most, until their slots have returned. So not to be called from one.
    void FlushAllDownloads(PausedDownloads inPaused = PausedDownloads::kKeep);

    const boost::shared_ptr<corvex::DeferredSemaphore> mSemaphore;
    const std::uint32_t mTokens;
    const std::uint32_t mChunkSize;
    const qelnet::http::RequestProcessorPtr mRequestProcessor;

    // After the progress signal of any of its downloads.
    HTTPDownloadSignal mProgressSignal;

    // When a stream leaves the list: after its completion signal, or at its pause.
    HTTPDownloadSignal mRemovedSignal;

private:
    friend class HTTPDownloadStream;

    // Fires the stream's completion signal, then forgets it.
    void OnCompleted(const HTTPDownloadStreamPtr& inStream);

    // Drops every entry of a stream that has ended or was replaced.
    void Forget(const HTTPDownloadStreamPtr& inStream);

    // Gives the stream its state and lists it, under mMutex. False if the stream is past that.
    bool Restore(const HTTPDownloadStreamPtr& inStream, const boost::shared_ptr<void>& inPauseState);

    // Guards all below. It is taken before a stream's lock, and never held while a slot runs.
    std::mutex mMutex;
    std::vector<HTTPDownloadStreamPtr> mDownloads;
    std::map<HTTPDownloadStreamPtr, boost::shared_ptr<void>> mPausedDownloads;
    int mRemovalsUnderWay = 0; // Streams off the list whose removal signal is still running.
    std::condition_variable mRemoved;
};

} // namespace qelappsupport::http

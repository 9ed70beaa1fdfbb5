// One download of one URL into one file. An HTTPDownloadManager makes it.
//
// It asks the server for the size, fetches the file in ranged chunks into "<output>.download.bin" and, once every chunk
// is on disk, renames that over the output. Until then an existing output is untouched, so a download that fails or is
// cancelled costs no file. A request without an answer, or with a 5xx, is tried again after 2, 4, 8, 16 and 32 seconds.
// If the entity tags show that the remote file was replaced meanwhile, the download fails rather than mix the two.
//
// The download shows as a progress item, through which the user can pause, resume and cancel it. A pause retires the
// stream: a replacement takes over the item and the temporary file, and is the one that resumes. When the process
// exits, the temporary file of a download that is running goes; that of a paused one stays, but not its state, which
// only the manager holds in memory: a later download to the same output takes the file over and fetches it all again.
#pragma once

#include <qelappsupport/corvex/result.h>
#include <qelappsupport/utility/progress/model/ProgressTypes.h>
#include <qelcore/Export.h>
#include <qelcore/filesupport/File.h>
#include <qelcore/utility/Guid.h>
#include <qelnet/Request.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qelappsupport::http {

class DownloadFile;
class DownloadRequests;
class HTTPDownloadManager;
class HTTPDownloadStream;
struct AssetMeta;
struct HTTPChunk;
struct HTTPDownloadState;

using HTTPDownloadManagerPtr = boost::shared_ptr<HTTPDownloadManager>;
using HTTPDownloadStreamPtr = boost::shared_ptr<HTTPDownloadStream>;

// Slots run outside every lock of the downloads, and may call the stream and the manager.
using HTTPDownloadSignal = boost::signals2::signal<void(const HTTPDownloadManagerPtr&, const HTTPDownloadStreamPtr&)>;

// Thread-safe. Must be owned by an HTTPDownloadStreamPtr. A started stream keeps itself alive until it has ended, and
// holds its manager weakly.
class QEL_EXPORT HTTPDownloadStream : public boost::enable_shared_from_this<HTTPDownloadStream> {
    struct Signals;
    const std::shared_ptr<Signals> mSignals;

public:
    // A new download that has not started. The headers go with its requests.
    HTTPDownloadStream(const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                       const qelcore::filesupport::File& inOutput, const HTTPDownloadManagerPtr& inManager);

    // A paused download that shows as the item, and gets its state from HTTPDownloadManager::ResumeDownload.
    HTTPDownloadStream(const utility::ProgressItemP& inItem, const HTTPDownloadManagerPtr& inManager);

    ~HTTPDownloadStream();

    // Returns at once. Does nothing to a stream that was cancelled or paused first. Throws std::runtime_error if the
    // stream was started before, has lost its manager or cannot create its temporary file; it is then as it was.
    void StartDownload();

    // Stops fetching and returns the replacement, which the manager holds until it is resumed or cancelled. Every slot
    // is disconnected: connect again, to the replacement. Null, and nothing happens, if the download is paused or over.
    // Null too without a manager, when the download stops for good.
    HTTPDownloadStreamPtr PauseDownload();

    // Ends the download as failed, whether it is running, paused or not yet started. Too late once the output is in
    // place. The completion signal may fire inside this call, so hold no lock that a slot takes.
    void CancelDownload();

    // Whether the download has ended with the whole file in place.
    bool Succeeded() const;

    // Null unless the download has failed: the server's status and text, or status 0 and the reason.
    qelnet::ResponsePtr Failed() const;

    // The part that is on disk, from 0 to 1. Cheap to poll. A paused download's replacement tells it from the start;
    // the stream that the pause retired says 0.
    float Progress() const { return mProgress; }

    // Null before the start, and after a pause has handed the item to the replacement.
    utility::ProgressItemP GetProgressItem() const;

    // Makes the progress item if there is none, and lets it steer this download. Starting does that.
    void SetupProgressUI();

    // The category "Download File", which holds the items of all downloads.
    static utility::ProgressCategoryP GetOrCreateProgressCategory();

    // After each chunk, on the pool thread that saved it.
    HTTPDownloadSignal& mProgressSignal;

    // Once, when the download ends in any way, on a pool thread or the cancelling one; not if the manager is gone.
    //
    // A pause through the progress item happens behind the caller's back, so there the slots of both signals, and
    // CancelDownload, follow the replacement. A slot must therefore ask the stream it is given for the outcome.
    HTTPDownloadSignal& mCompletedSignal;

private:
    friend class HTTPDownloadManager;
    struct Lineage;

    // A stream moves through its phases one way; kEnded and kReplaced are final.
    //
    //     phase      what it is                                  leaves for
    //     kPaused    a replacement that waits for its state      kReady (Restore), kEnded (cancel)
    //     kReady     new or restored, and not started            kRunning (StartDownload), kReplaced (pause),
    //                                                            kEnded (cancel)
    //     kRunning   the chain is at work                        kReplaced (pause), kEnded (the join puts the
    //                                                            output in place, a cancel, or a failure)
    //     kEnded     over, with or without mFailureResponse      -
    //     kReplaced  retired by a pause; the replacement, in     -
    //                kPaused, holds the item and the file
    //
    // A pause thus ends one stream and starts the next of its lineage (Lineage), which says which of them stands for
    // the download now. The progress item always steers that one.
    enum class Phase {
        kPaused,
        kReady,
        kRunning,
        kEnded,
        kReplaced,
    };

    // Who asks for a pause or a cancel. kDirect: the holder of the stream, whose slots stay behind on a pause, and
    // whose cancel reaches a replacement only if that took them along. kThroughItem: the progress item, behind the
    // holder's back, so the replacement shares the signals, and a cancel reaches the current stream of the lineage.
    enum class Road { kDirect, kThroughItem };

    HTTPDownloadStream(std::shared_ptr<Signals> inSignals, std::shared_ptr<Lineage> inLineage,
                       const HTTPDownloadManagerPtr& inManager, Phase inPhase);

    // The steps of the chain. They change nothing without LockWhileRunning, so a pause or a cancel cuts in anywhere:
    // a step that finds the stream no longer running gives the failure "cancel", which skips to the chain's end.
    // Other failures are thrown.
    //
    // The lock on mMutex while the stream is running; one that owns nothing once it is not.
    std::unique_lock<std::mutex> LockWhileRunning() const;
    corvex::result_ptr DeferRangeCallsWithThrottle(const AssetMeta& inAsset);
    corvex::result_ptr OnSaveChunkToDisk(std::size_t inChunkIndex, const qelnet::Payload& inBody);
    void OnUpdateProgress();
    corvex::result_ptr OnJoinChunks();

    // Ends the download, unless it is over or replaced: with success if there is no failure.
    void OnFinishedDownload(const corvex::failure_ptr& inFailure, bool inCancelled = false);
    // The same for a caller that holds mMutex and knows the stream is neither; it lets go of the lock before it tells
    // anybody.
    void End(std::unique_lock<std::mutex> inLock, const corvex::failure_ptr& inFailure, bool inCancelled);
    bool HasEnded() const { return mPhase == Phase::kEnded; }

    HTTPDownloadStreamPtr Pause(Road inRoad);
    void Cancel(Road inRoad);
    void OnProgressItemPausedResume(utility::ProgressState inRequest);

    // False, and nothing happens, unless the stream is paused or ready. Throws std::invalid_argument, and nothing
    // happens, for a state that is not this download's (CheckDownloadState).
    bool Restore(HTTPDownloadState inState);

    // For callers that hold mMutex.
    void PlanChunks(const AssetMeta& inAsset, std::uint32_t inChunkSize);
    void OnSetCompleteChunk(HTTPChunk& ioChunk);
    void EnsureProgressItem();
    void BindProgressItem();
    void PublishProgress();

    const qelcore::Guid mID = qelcore::Guid::CreateUnique();
    const std::shared_ptr<Lineage> mLineage;
    const boost::weak_ptr<HTTPDownloadManager> mManager;
    std::atomic<float> mProgress = 0;
    std::atomic<Phase> mPhase; // Changes under mMutex.

    // Guards all below. Order: the manager's lock, this one, then those of the progress model.
    mutable std::mutex mMutex;
    bool mWasStarted = false;
    const std::unique_ptr<HTTPDownloadState> mState;
    std::shared_ptr<DownloadFile> mFile;
    std::shared_ptr<DownloadRequests> mRequests;
    utility::ProgressItemP mProgressItem;
    qelnet::ResponsePtr mFailureResponse;
};

} // namespace qelappsupport::http

#include <qelappsupport/http/HTTPDownloadStream.h>

#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelappsupport/http/src/DownloadAnswers.h>
#include <qelappsupport/http/src/DownloadFile.h>
#include <qelappsupport/http/src/DownloadRequests.h>
#include <qelappsupport/http/src/DownloadTrace.h>
#include <qelappsupport/http/src/HTTPDownloadState.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelappsupport/utility/progress/model/ProgressCategoryContainer.h>
#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelcore/config/Localizer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/string/Numbers.h>
#include <qelcore/threads/Clock.h>
#include <qelcore/threads/PosixTime.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qelappsupport::http {
namespace {

using corvex::result_ptr;
using qelcore::config::Localize;
using qelcore::filesupport::File;
using utility::ProgressState;

constexpr std::string_view kCategoryTitle = "$$$/HTTPDownloadStream/ProgressCategoryTitle=Download File";
constexpr std::string_view kStatusCanceled = "$$$/HTTPDownloadStream/FileTransferCanceled=Canceled";
constexpr std::string_view kStatusFailed = "$$$/HTTPDownloadStream/FileTransferJobFailed=Failed: @0";
constexpr std::string_view kToolTip = "$$$/HTTPDownloadStream/ProgressItemToolTipDownload=Downloaded @0 of @1";

constexpr const char* kFailureCancel = "cancel";
constexpr const char* kFailureNoManager = "missing download manager";

// An item at its maximum counts as complete, which a download is not before the join.
constexpr float kMostProgressBeforeJoin = 0.99F;

void Require(bool inCondition, const char* inFailure) {
    if (!inCondition) {
        throw std::runtime_error(inFailure);
    }
}

// A step that hands its result on unchanged.
corvex::callback_func Step(std::function<void()> inWork) {
    return [work = std::move(inWork)](const result_ptr& inResult) {
        work();
        return inResult;
    };
}

// What a step gives once a pause or a cancel has cut in: the failure skips to the chain's end, which ends the download
// unless it has ended or been replaced already.
result_ptr Cut() {
    return corvex::make_message_failure(kFailureCancel);
}

void Show(utility::ProgressItem& ioItem, ProgressState inState, const qelcore::UTF16String& inStatus = {}) {
    ioItem.SetProgressState(inState);
    ioItem.SetStatusMessage(inStatus);
}

void ShowOutcome(utility::ProgressItem& ioItem, const qelnet::ResponsePtr& inFailure, bool inCancelled) {
    if (inCancelled) {
        Show(ioItem, ProgressState::kFailed, Localize(kStatusCanceled));
    } else if (ioItem.IsCancelledOrFailed()) {
        return;
    } else if (inFailure) {
        const qelcore::UTF16String reason = qelcore::string::UTF8to16(inFailure->GetPayloadAsUTF8String());
        Show(ioItem, ProgressState::kFailed, Localize(kStatusFailed, {reason}));
    } else {
        // Under the stream's lock, which a cancel through the item waits for: that cancel then finds the item done.
        ioItem.SetProgress(1, 1, {}, {});
        utility::MarkJobEndedWell(ioItem);
    }
}

// The part of the file that is on disk.
float ProgressOf(const HTTPDownloadState& inState) {
    const auto size = static_cast<double>(inState.mSize);
    return size > 0 ? static_cast<float>(static_cast<double>(inState.mDownloadedSize) / size) : 0;
}

boost::shared_ptr<void> MakePauseState(const HTTPDownloadState& inState) {
    const auto text = boost::make_shared<std::string>(WriteDownloadStateJSON(inState));
    return {text, text->data()};
}

} // namespace

// Shared with the replacement when the pause comes through the item.
struct HTTPDownloadStream::Signals {
    HTTPDownloadSignal mProgress;
    HTTPDownloadSignal mCompleted;
};

// Shared by a stream and all its replacements: says which of them stands for the download now.
struct HTTPDownloadStream::Lineage {
    HTTPDownloadStreamPtr GetCurrent() const {
        const std::lock_guard lock(mMutex);
        return mCurrent.lock();
    }

    void SetCurrent(const HTTPDownloadStreamPtr& inStream) {
        const std::lock_guard lock(mMutex);
        mCurrent = inStream;
    }

private:
    mutable std::mutex mMutex; // Guards mCurrent.
    boost::weak_ptr<HTTPDownloadStream> mCurrent;
};

HTTPDownloadStream::HTTPDownloadStream(std::shared_ptr<Signals> inSignals, std::shared_ptr<Lineage> inLineage,
                                       const HTTPDownloadManagerPtr& inManager, Phase inPhase)
    : mSignals(std::move(inSignals)),
      mProgressSignal(mSignals->mProgress),
      mCompletedSignal(mSignals->mCompleted),
      mLineage(std::move(inLineage)),
      mManager(inManager),
      mPhase(inPhase),
      mState(std::make_unique<HTTPDownloadState>()) {}

HTTPDownloadStream::HTTPDownloadStream(const qelnet::URL& inURL, const qelnet::Headers& inHeaders, const File& inOutput,
                                       const HTTPDownloadManagerPtr& inManager)
    : HTTPDownloadStream(std::make_shared<Signals>(), std::make_shared<Lineage>(), inManager, Phase::kReady) {
    *mState = {.mUrl = inURL, .mHeaders = inHeaders, .mOutput = inOutput};
}

HTTPDownloadStream::HTTPDownloadStream(const utility::ProgressItemP& inItem, const HTTPDownloadManagerPtr& inManager)
    : HTTPDownloadStream(std::make_shared<Signals>(), std::make_shared<Lineage>(), inManager, Phase::kPaused) {
    mProgressItem = inItem;
}

HTTPDownloadStream::~HTTPDownloadStream() {
    if (mFile && mPhase != Phase::kPaused) {
        DownloadFile::Discard(std::move(mFile));
    }
}

bool HTTPDownloadStream::Succeeded() const {
    return HasEnded() && !Failed();
}

qelnet::ResponsePtr HTTPDownloadStream::Failed() const {
    const std::lock_guard lock(mMutex);
    return mFailureResponse;
}

void HTTPDownloadStream::PublishProgress() {
    mProgress = ProgressOf(*mState);
}

// The chain

void HTTPDownloadStream::StartDownload() {
    const HTTPDownloadStreamPtr self = shared_from_this();
    std::unique_lock lock(mMutex);
    if (mWasStarted) {
        lock.unlock();
        QEL_ASSERT_AS(false, "!mDeferred");
        throw std::runtime_error("download already started");
    }
    if (mPhase != Phase::kReady) {
        return;
    }
    const HTTPDownloadManagerPtr manager = mManager.lock();
    QEL_ASSERT_AS(manager, "inManager");
    Require(manager != nullptr, kFailureNoManager);

    QEL_TRACE(kDownloadCourse, kDownloadTrace,
              fmt::format("StartDownload: {}, mUrl : {}, mOutput : {}\n", mID.AsUTF8String(),
                          qelnet::MaskURL(mState->mUrl), mState->mOutput.Path().native()));
    // Without a size nothing was saved yet, so a download paused that early starts afresh too.
    if (mState->mSize == 0) {
        DownloadFile::Discard(std::exchange(mFile, nullptr));
        mFile = DownloadFile::Create(mState->mOutput);
        mState->mTempFile = mFile->GetFile();
    }
    EnsureProgressItem();
    BindProgressItem();
    mState->mStarted = qelcore::threads::ToPosixTime<std::chrono::seconds>(qelcore::threads::WallNow());
    const auto requests = std::make_shared<DownloadRequests>(manager->mRequestProcessor, mState->mUrl, mState->mHeaders,
                                                             manager->mTokens);
    mRequests = requests;
    mWasStarted = true;
    mPhase = Phase::kRunning;
    if (mFile) {
        mFile->SetDeletedAtExit(true);
    }
    lock.unlock();

    const corvex::callback_func getChunks = [self](const result_ptr& inAsset) {
        return self->DeferRangeCallsWithThrottle(corvex::value_of<AssetMeta>(inAsset));
    };
    const corvex::callback_func finish = [self](const result_ptr& inResult) {
        self->OnFinishedDownload(corvex::failure_of(inResult));
        return inResult;
    };
    requests->GetAssetSize(mID)->addCallbacks("getchunks", getChunks)->addCallbacks("finish", finish, finish);
}

std::unique_lock<std::mutex> HTTPDownloadStream::LockWhileRunning() const {
    std::unique_lock lock(mMutex);
    if (mPhase != Phase::kRunning) {
        lock.unlock();
    }
    return lock;
}

result_ptr HTTPDownloadStream::DeferRangeCallsWithThrottle(const AssetMeta& inAsset) {
    std::unique_lock lock = LockWhileRunning();
    if (!lock) {
        return Cut();
    }
    const HTTPDownloadManagerPtr manager = mManager.lock();
    Require(manager != nullptr, kFailureNoManager);
    PlanChunks(inAsset, manager->mChunkSize);
    std::vector<HTTPChunk> chunks = mState->mChunks;
    const std::shared_ptr<DownloadRequests> requests = mRequests;
    lock.unlock();

    const HTTPDownloadStreamPtr self = shared_from_this();
    const DownloadRequests::Save save = [self](std::size_t inIndex, const qelnet::Payload& inBody) {
        return self->OnSaveChunkToDisk(inIndex, inBody);
    };
    return requests
        ->FetchChunks(manager->mSemaphore, std::move(chunks), inAsset, save, Step([self] { self->OnUpdateProgress(); }))
        ->addCallbacks("joinfile", [self](const result_ptr&) { return self->OnJoinChunks(); });
}

// Lays a fresh download out, or checks that what a resumed one has saved still fits the remote file.
void HTTPDownloadStream::PlanChunks(const AssetMeta& inAsset, std::uint32_t inChunkSize) {
    HTTPDownloadState& state = *mState;
    const std::uint64_t count = (inAsset.mSize - 1) / inChunkSize + 1;
    if (state.mSize != 0) {
        Require(state.mSize == inAsset.mSize, "resume failed due to size mismatch");
        Require(state.mETag == inAsset.mETag.View(), "resume failed due to ETag mismatch");
        Require(state.mChunks.size() == count, "resume failed due to number of chunks mismatch");
        Require(mFile && mFile->IsIntact(state.mSize), "resume failed due to temporary file mismatch");
        return;
    }

    Require(count <= std::numeric_limits<std::uint32_t>::max(), "too many chunks");
    mFile->Allocate(inAsset.mSize);
    std::vector<HTTPChunk> chunks;
    chunks.reserve(count);
    for (std::uint64_t start = 0; start < inAsset.mSize; start += inChunkSize) {
        chunks.push_back({start, std::min(start + inChunkSize, inAsset.mSize) - 1});
    }
    state.mChunks = std::move(chunks);
    state.mSize = inAsset.mSize;
    state.mETag = inAsset.mETag.ToString();
}

// Writes outside the lock, which a pause or a cancel takes, perhaps on the host's thread: a busy disk can hold a write
// for seconds. Once a pause has handed the file on no chunk of this stream starts to write, and one that had started
// writes the remote file's own bytes in their place, for a chunk that the pause did not count as saved. After a cancel
// a write under way ends in the deleted file, which closes once it is done.
result_ptr HTTPDownloadStream::OnSaveChunkToDisk(std::size_t inChunkIndex, const qelnet::Payload& inBody) {
    std::unique_lock lock = LockWhileRunning();
    if (!lock) {
        return Cut();
    }
    // Writing would bring a file that was cut back to its length, with zeros where chunks had been.
    Require(mFile->IsIntact(mState->mSize), "temporary file mismatch");
    const std::shared_ptr<DownloadFile> file = mFile;
    const std::uint64_t start = mState->mChunks[inChunkIndex].mStartByte;
    lock.unlock();

    file->Write(start, qelnet::GetBytes(inBody));
    lock = LockWhileRunning();
    if (!lock) {
        return Cut();
    }
    OnSetCompleteChunk(mState->mChunks[inChunkIndex]);
    return corvex::make_any_value();
}

void HTTPDownloadStream::OnSetCompleteChunk(HTTPChunk& ioChunk) {
    using qelcore::string::NumberToMemoryString;

    ioChunk.mComplete = true;
    mState->mDownloadedSize += ioChunk.Size();
    PublishProgress();
    if (!mProgressItem->IsCancelledOrFailed()) {
        const qelcore::UTF16String toolTip =
            Localize(kToolTip, {NumberToMemoryString(mState->mDownloadedSize), NumberToMemoryString(mState->mSize)});
        mProgressItem->SetProgress(std::min(Progress(), kMostProgressBeforeJoin), 1, {}, toolTip);
    }
}

// Takes no lock: behind the other chunks' writes, this thread would hold on to a body that no token accounts for.
void HTTPDownloadStream::OnUpdateProgress() {
    if (const HTTPDownloadManagerPtr manager = mPhase == Phase::kRunning ? mManager.lock() : nullptr) {
        const HTTPDownloadStreamPtr self = shared_from_this();
        mProgressSignal(manager, self);
        manager->mProgressSignal(manager, self);
    }
}

result_ptr HTTPDownloadStream::OnJoinChunks() {
    // Syncing can take many seconds, during which the user must still be able to pause or cancel.
    std::unique_lock lock = LockWhileRunning();
    if (!lock) {
        return Cut();
    }
    const std::shared_ptr<DownloadFile> file = mFile;
    lock.unlock();
    file->Sync();

    lock = LockWhileRunning();
    // A host may give a job up by just setting the state of its item.
    if (!lock || mProgressItem->IsCancelledOrFailed()) {
        return Cut();
    }
    QEL_TRACE(kDownloadCourse, kDownloadTrace,
              fmt::format("Rename: {}, mOutput : {}, mTempFile: {}\n", mID.AsUTF8String(),
                          mState->mOutput.Path().native(), mState->mTempFile.Path().native()));
    file->MoveOnto(mState->mOutput, mState->mSize);
    mFile.reset();
    // With the output in place the download has succeeded, and says so before the lock goes: a cancel from now on
    // finds it ended, and leaves the item done.
    End(std::move(lock), nullptr, false);
    return corvex::make_any_value();
}

void HTTPDownloadStream::OnFinishedDownload(const corvex::failure_ptr& inFailure, bool inCancelled) {
    std::unique_lock lock(mMutex);
    if (mPhase != Phase::kEnded && mPhase != Phase::kReplaced) {
        End(std::move(lock), inFailure, inCancelled);
    }
}

void HTTPDownloadStream::End(std::unique_lock<std::mutex> inLock, const corvex::failure_ptr& inFailure,
                             bool inCancelled) {
    const HTTPDownloadStreamPtr self = shared_from_this();
    mFailureResponse = inFailure ? FailureToResponse(*inFailure) : nullptr;
    if (mProgressItem) {
        ShowOutcome(*mProgressItem, mFailureResponse, inCancelled);
    }
    mPhase = Phase::kEnded;
    const auto requests = std::exchange(mRequests, nullptr);
    std::shared_ptr<DownloadFile> file = std::exchange(mFile, nullptr);
    const HTTPDownloadManagerPtr manager = mManager.lock();
    inLock.unlock();

    if (requests) {
        requests->Abandon();
    }
    DownloadFile::Discard(std::move(file));
    if (manager) {
        manager->OnCompleted(self);
    }
}

// Pause, resume and cancel

HTTPDownloadStreamPtr HTTPDownloadStream::PauseDownload() {
    return Pause(Road::kDirect);
}

HTTPDownloadStreamPtr HTTPDownloadStream::Pause(Road inRoad) {
    const HTTPDownloadStreamPtr self = shared_from_this();
    std::unique_lock lock(mMutex);
    if (mPhase != Phase::kReady && mPhase != Phase::kRunning) {
        return nullptr;
    }
    const boost::shared_ptr<void> pauseState = MakePauseState(*mState);
    EnsureProgressItem();
    Show(*mProgressItem, ProgressState::kPaused);

    const HTTPDownloadManagerPtr manager = mManager.lock();
    const auto signals = inRoad == Road::kThroughItem ? mSignals : std::make_shared<Signals>();
    HTTPDownloadStreamPtr replacement(new HTTPDownloadStream(signals, mLineage, manager, Phase::kPaused));
    replacement->mState->mOutput = mState->mOutput;
    replacement->mState->mTempFile = mState->mTempFile;
    replacement->mFile = std::move(mFile);
    if (replacement->mFile) {
        replacement->mFile->SetDeletedAtExit(false);
    }
    replacement->mProgressItem = std::move(mProgressItem);
    // The replacement holds the file, so it tells what the pause state says is on disk.
    replacement->mProgress = ProgressOf(*mState);
    // From here on other threads can reach the replacement. A cancel that finds this stream replaced will find it.
    replacement->BindProgressItem();
    mPhase = Phase::kReplaced;
    *mState = {};
    PublishProgress();
    const auto requests = std::exchange(mRequests, nullptr);
    lock.unlock();

    if (requests) {
        requests->Abandon();
    }
    if (inRoad == Road::kDirect) {
        mProgressSignal.disconnect_all_slots();
        mCompletedSignal.disconnect_all_slots();
    }
    if (!manager) {
        return nullptr;
    }
    manager->PauseDownload(replacement, pauseState);
    manager->Forget(self);
    return replacement;
}

bool HTTPDownloadStream::Restore(HTTPDownloadState inState) {
    const std::lock_guard lock(mMutex);
    if (mPhase != Phase::kPaused && mPhase != Phase::kReady) {
        return false;
    }
    // The state may come from outside, so it is held to this download's own files before any is touched. A stream made
    // for a paused download has no output until it gets one from the state.
    CheckDownloadState(inState, mState->mOutput.IsEmpty() ? inState.mOutput : mState->mOutput);
    // JSON cannot spell a path that is not UTF-8, so where the state names this stream's own files, those stay.
    if (inState.mOutput.FullPath() == mState->mOutput.FullPath()) {
        inState.mOutput = mState->mOutput;
    }
    if (inState.mTempFile.FullPath() == mState->mTempFile.FullPath()) {
        inState.mTempFile = mState->mTempFile;
    } else {
        // Beside the output as the system spells it: how the state spells a name may be another file's name.
        inState.mTempFile = DownloadFile::FindName(inState.mTempFile, inState.mOutput);
        mFile = DownloadFile::Reopen(inState.mTempFile);
    }
    *mState = std::move(inState);
    PublishProgress();
    if (mProgressItem) {
        Show(*mProgressItem, ProgressState::kResumed);
    }
    mPhase = Phase::kReady;
    return true;
}

void HTTPDownloadStream::CancelDownload() {
    Cancel(Road::kDirect);
}

void HTTPDownloadStream::Cancel(Road inRoad) {
    OnFinishedDownload(corvex::make_message_failure(kFailureCancel), /*inCancelled=*/true);

    // The item follows every replacement. A holder of the stream follows those that took its slots along.
    const HTTPDownloadStreamPtr current = mLineage->GetCurrent();
    if (current && current.get() != this && (inRoad == Road::kThroughItem || current->mSignals == mSignals)) {
        current->Cancel(inRoad);
    }
}

// The progress item

utility::ProgressCategoryP HTTPDownloadStream::GetOrCreateProgressCategory() {
    utility::ProgressCategoryP category =
        utility::ProgressCategoryContainer::GetInstance()->GetOrCreateProgressCategory(Localize(kCategoryTitle), {});
    category->SetShowNumberOfProcessingProgressItems(true);
    return category;
}

utility::ProgressItemP HTTPDownloadStream::GetProgressItem() const {
    const std::lock_guard lock(mMutex);
    return mProgressItem;
}

void HTTPDownloadStream::SetupProgressUI() {
    const std::lock_guard lock(mMutex);
    if (mPhase != Phase::kEnded && mPhase != Phase::kReplaced) {
        EnsureProgressItem();
        BindProgressItem();
    }
}

void HTTPDownloadStream::EnsureProgressItem() {
    if (!mProgressItem) {
        mProgressItem = GetOrCreateProgressCategory()->CreateProgressItem(mState->mOutput.GetName());
    }
}

void HTTPDownloadStream::BindProgressItem() {
    mProgressItem->SetProgressItemPauseResumeNotificationFxn(
        [lineage = mLineage](const utility::ProgressItemP& inItem, ProgressState& ioState) {
            if (const HTTPDownloadStreamPtr stream = lineage->GetCurrent()) {
                stream->OnProgressItemPausedResume(ioState);
            }
            // The item stores whatever is left here, so it must be what happened rather than what was asked.
            ioState = inItem->GetProgressState();
        });
    mProgressItem->SetProgressItemCancelationNotificationFxn([lineage = mLineage](const utility::ProgressItemP&) {
        const HTTPDownloadStreamPtr stream = lineage->GetCurrent();
        if (stream) {
            stream->Cancel(Road::kThroughItem);
        }
        return stream != nullptr;
    });
    mLineage->SetCurrent(shared_from_this());
}

void HTTPDownloadStream::OnProgressItemPausedResume(ProgressState inRequest) {
    if (inRequest == ProgressState::kPaused) {
        Pause(Road::kThroughItem);
        return;
    }
    const HTTPDownloadManagerPtr manager = mManager.lock();
    if (inRequest == ProgressState::kResumed && manager) {
        try {
            manager->ResumeDownload(shared_from_this(), true);
        } catch (...) {
            // Nobody is there to catch it: the download itself must tell.
            OnFinishedDownload(corvex::current_failure());
        }
    }
}

} // namespace qelappsupport::http

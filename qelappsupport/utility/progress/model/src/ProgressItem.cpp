/*
 * Holds the state of one job under a mutex and tells others when what it shows changes. A setter
 * writes under mStateMutex, lets go of it and only then announces, so a listener can read the item
 * back. An announcement goes two ways: callbacks passed to the main thread, and a message posted
 * to the item's station. Cancelling and pausing ask the owner's callback between two locked
 * sections, because the job may move on meanwhile. A process-wide set beside the items remembers
 * which jobs ended well, and cancelling consults it. Announcing needs shared_from_this, so a
 * shared_ptr must own the item by then.
 */
#include <qelappsupport/utility/progress/model/ProgressItem.h>

#include <qelappsupport/utility/progress/model/ProgressMessages.h>
#include <qelappsupport/utility/progress/model/src/ItemState.h>
#include <qelappsupport/utility/progress/model/src/MainThreadCheck.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/messaging/Station.h>
#include <qelcore/threads/Clock.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/PosixTime.h>
#include <qelcore/utility/Immortal.h>

#include <boost/date_time/posix_time/time_formatters.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <utility>

namespace qelappsupport::utility {
namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using qelcore::Guid;
using qelcore::UTF16String;
using qelcore::messaging::PostMessageToUIThread;

// The least gap between two announcements of plain progress. A new status text or arrival at the
// maximum does not wait for it.
constexpr std::chrono::milliseconds kValueChangedInterval{100};

// Built at the first call, so listeners can be added while other files still initialise their
// statics.
auto& GetGlobalListeners() {
    static qelcore::utility::Immortal<qelcore::utility::SharedFunctions<SharedProgressItemValueChangedNotificationFxn>>
        sListeners;
    return *sListeners;
}

// The items whose job ended well, kept beside the items, whose layout is fixed. An item leaves as it dies, or as it
// shows a job under way again, so only a mark found is taken under the sole lock.
class JobsEndedWell {
public:
    void Add(const ProgressItem* inItem) {
        const std::unique_lock lock(mMutex);
        mItems.insert(inItem);
    }
    void Remove(const ProgressItem* inItem) {
        // The shared lock is gone before the sole one is taken, as a shared_mutex has no upgrade.
        // If another thread erases the mark in between, erase finds nothing and does nothing.
        if (Contains(inItem)) {
            const std::unique_lock lock(mMutex);
            mItems.erase(inItem);
        }
    }
    bool Contains(const ProgressItem* inItem) const {
        const std::shared_lock lock(mMutex);
        return mItems.contains(inItem);
    }

private:
    // SetProgress and DoCancelProgress take this while they hold an item's mStateMutex. Code that
    // holds it must therefore not lock an item, or the two orders could deadlock.
    mutable std::shared_mutex mMutex;
    std::unordered_set<const ProgressItem*> mItems;
};

JobsEndedWell& GetJobsEndedWell() {
    static qelcore::utility::Immortal<JobsEndedWell> sJobs;
    return *sJobs;
}

ptime UniversalTime() {
    return qelcore::threads::ToPosixTime(qelcore::threads::WallNow());
}

// The absolute test serves values near zero, where the relative tolerance shrinks away: 0 and 0
// pass by it. Near 100 the relative test allows about 1.2e-5, so neighbouring floats (7.6e-6
// apart) count as equal and floats two steps apart do not.
bool AreNearlyEqual(float inLeft, float inRight) {
    constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
    const float distance = std::abs(inLeft - inRight);
    return distance <= kEpsilon || distance < std::max(std::abs(inLeft), std::abs(inRight)) * kEpsilon;
}

// Assumes that the job goes on at its average speed so far. Empty if the estimate is too long to be represented.
boost::optional<time_duration> EstimateRemainingTime(time_duration inElapsed, float inValue, float inMaxValue) {
    constexpr double kLimit = 0x1p63;
    // With 30 s elapsed at 1 of 4, the total is 120 s and 90 s remain.
    const double total = static_cast<double>(inElapsed.total_microseconds()) * (inMaxValue / inValue);
    // Converting a double beyond the 64-bit range to an integer is undefined, hence the check
    // before the cast. It is written as a negation so that NaN, for which each comparison is
    // false, is turned away too.
    if (!(std::abs(total) < kLimit)) {
        return boost::none;
    }
    return boost::posix_time::microseconds(static_cast<std::int64_t>(total)) - inElapsed;
}

// Brings the times up to date with the values. Returns false if the remaining time is out of range.
bool UpdateTimes(ProgressItem::ProgressItemState& ioState, ptime inNow) {
    // The first update only starts the clock. No time has passed yet, so there is no speed to
    // estimate from.
    if (ioState.mStartTime.is_not_a_date_time()) {
        ioState.mStartTime = inNow;
        return true;
    }
    if (ioState.mValue == ioState.mMaxValue) {
        ioState.mEndTime = inNow;
    }
    // Keeps a zero value out of the divisor of the estimate. The remaining time set by an earlier
    // update then stays as it was.
    if (!(ioState.mValue > 0 && ioState.mMaxValue > 0)) {
        return true;
    }
    const auto remaining = EstimateRemainingTime(inNow - ioState.mStartTime, ioState.mValue, ioState.mMaxValue);
    // An estimate out of range is stored as the text for positive infinity, and the false result
    // lets the caller report it once its lock is released.
    ioState.mRemainingTime = qelcore::string::AsciiToUTF16(
        boost::posix_time::to_simple_string(remaining.value_or(time_duration(boost::posix_time::pos_infin))));
    return remaining.has_value();
}

} // namespace

// The copy is made before the lock is released, so no reference into the guarded state gets out.
template <typename Field>
Field ProgressItem::Get(Field ProgressItemState::*inField) const {
    const std::lock_guard lock(mStateMutex);
    return mState.*inField;
}

// Stores and nothing more. A caller that wants the change heard announces it afterwards, without
// the lock.
template <typename Field>
void ProgressItem::Set(Field ProgressItemState::*inField, const Field& inValue) {
    const std::lock_guard lock(mStateMutex);
    mState.*inField = inValue;
}

ProgressItem::ProgressItem() : ProgressItem(ProgressItemState(), Guid::CreateUnique()) {}

ProgressItem::ProgressItem(const qelcore::UTF8String& inTitle, const Guid& inReferenceID)
    : ProgressItem(qelcore::string::UTF8to16(inTitle), inReferenceID) {}

ProgressItem::ProgressItem(const UTF16String& inTitle, const Guid& inReferenceID)
    : ProgressItem(ProgressItemState{.mTitle = inTitle}, inReferenceID) {}

// The other constructors delegate here, so each item gets a station of its own. The creation time
// is set last and replaces the one in inState: a copy counts as created now.
ProgressItem::ProgressItem(const ProgressItemState& inState, const Guid& inReferenceID)
    : mStationID(qelcore::messaging::RegisterUniqueStation()), mReferenceID(inReferenceID), mState(inState) {
    mState.mCreationTime = UniversalTime();
}

// Takes the state and the reference ID. Listeners, callbacks and the mark of a job that ended well
// stay with the original.
ProgressItem::ProgressItem(const ProgressItem& inOther)
    : ProgressItem(inOther.GetCopyOfState(), inOther.mReferenceID) {}

ProgressItem::~ProgressItem() {
    // The set knows items by address, and a later item may be built at this one. A mark left
    // behind would then pass to it.
    GetJobsEndedWell().Remove(this);
}

// Writes all the values under one lock, so a reader cannot meet a new value beside an old maximum.
// Times are brought up to date in the same section, after both values are stored, because they are
// derived from them.
void ProgressItem::SetProgress(float inValue, float inMaxValue, const UTF16String& inStatusMessage,
                               const UTF16String& inToolTip) {
    std::unique_lock lock(mStateMutex);
    const bool statusChanged = mState.mStatusMessage != inStatusMessage;
    // Must be read before the values are overwritten: going from 2 of 2 to 1 of 2 is what shows
    // that a new job has begun.
    const bool wasAtMaximum = AreNearlyEqual(mState.mValue, mState.mMaxValue);
    mState.mProgressIsUnknown = false;
    mState.mValue = inValue;
    if (inMaxValue != kKeepMaxValue) {
        mState.mMaxValue = inMaxValue;
    }
    mState.mStatusMessage = inStatusMessage;
    mState.mToolTip = inToolTip;
    const bool isAtMaximum = AreNearlyEqual(mState.mValue, mState.mMaxValue);
    const bool estimateIsInRange = UpdateTimes(mState, UniversalTime());
    if (wasAtMaximum && !isAtMaximum) {
        // A job is under way on the item again, and whatever ended well before is not what it shows. Only an item at
        // its maximum can bear the mark, so the updates of a job under way never look for it.
        GetJobsEndedWell().Remove(this);
    }
    lock.unlock();

    // Checked without the lock, so an assertion handler that reads the item does not block on it.
    QEL_ASSERT(estimateIsInRange);
    // The throttle may drop a call. A changed text and the end of the job must be heard, so they
    // go round it.
    if (statusChanged || isAtMaximum) {
        NotifyValueChanged(inStatusMessage);
    } else {
        // The lambda refers to the caller's string, so it must not be kept beyond this call.
        qelcore::utility::ThrottleCall([&] { NotifyValueChanged(inStatusMessage); }, kValueChangedInterval,
                                       mValueChangedThrottle);
    }
}

float ProgressItem::GetValue() const {
    return Get(&ProgressItemState::mValue);
}

float ProgressItem::GetMaxValue() const {
    return Get(&ProgressItemState::mMaxValue);
}

// Reads both numbers under one lock. GetValue and GetMaxValue in turn could mix two updates.
// Without a positive maximum the result is 0.
float ProgressItem::GetNormalizedValue() const {
    const std::lock_guard lock(mStateMutex);
    return mState.mMaxValue > 0 ? mState.mValue / mState.mMaxValue : 0;
}

// Value, maximum and times stay as they are, and the next SetProgress clears the flag again.
void ProgressItem::SetUnknownProgress(const UTF16String& inStatusMessage) {
    {
        const std::lock_guard lock(mStateMutex);
        mState.mProgressIsUnknown = true;
        mState.mStatusMessage = inStatusMessage;
    }
    NotifyValueChanged(inStatusMessage);
}

bool ProgressItem::GetUnknownProgress() const {
    return Get(&ProgressItemState::mProgressIsUnknown);
}

void ProgressItem::SetStatusMessage(const UTF16String& inStatusMessage) {
    Set(&ProgressItemState::mStatusMessage, inStatusMessage);
    NotifyValueChanged(inStatusMessage);
}

UTF16String ProgressItem::GetStatusMessage() const {
    return Get(&ProgressItemState::mStatusMessage);
}

void ProgressItem::SetToolTip(const UTF16String& inToolTip) {
    Set(&ProgressItemState::mToolTip, inToolTip);
    // Listeners are handed a status text with each change of value, so the current one is read
    // back for them.
    NotifyValueChanged(GetStatusMessage());
}

UTF16String ProgressItem::GetToolTip() const {
    return Get(&ProgressItemState::mToolTip);
}

void ProgressItem::SetCancelToolTip(const UTF16String& inToolTip) {
    Set(&ProgressItemState::mCancelToolTip, inToolTip);
    NotifyValueChanged(GetStatusMessage());
}

UTF16String ProgressItem::GetCancelToolTip() const {
    return Get(&ProgressItemState::mCancelToolTip);
}

void ProgressItem::SetProgressState(ProgressState inProgressState) {
    Set(&ProgressItemState::mProgressState, inProgressState);
    // The text handed out here is empty while the stored status stays. A listener that shows the
    // text has to allow for that.
    NotifyValueChanged({});
}

ProgressState ProgressItem::GetProgressState() const {
    return Get(&ProgressItemState::mProgressState);
}

// Setting the same title again announces nothing, unlike the setters for status and tool tips.
void ProgressItem::SetTitle(UTF16String inTitle) {
    {
        const std::lock_guard lock(mStateMutex);
        if (mState.mTitle == inTitle) {
            return;
        }
        mState.mTitle = std::move(inTitle);
    }
    NotifyTitleChanged();
}

UTF16String ProgressItem::GetTitle() const {
    return Get(&ProgressItemState::mTitle);
}

void ProgressItem::SetRemoveAfterComplete(bool inRemove) {
    Set(&ProgressItemState::mRemoveAfterComplete, inRemove);
}

bool ProgressItem::SupportsRemoveAfterComplete() const {
    return Get(&ProgressItemState::mRemoveAfterComplete);
}

void ProgressItem::SetType(const Guid& inType) {
    Set(&ProgressItemState::mType, inType);
}

Guid ProgressItem::GetType() const {
    return Get(&ProgressItemState::mType);
}

void ProgressItem::SetRemoveProgressItemAfterCancelation(bool inRemove) {
    Set(&ProgressItemState::mRemoveAfterCancellation, inRemove);
}

bool ProgressItem::GetRemoveProgressItemAfterCancelation() const {
    return Get(&ProgressItemState::mRemoveAfterCancellation);
}

void ProgressItem::SetShowProgressOnlyAsText(bool inOnlyAsText) {
    Set(&ProgressItemState::mShowProgressOnlyAsText, inOnlyAsText);
}

bool ProgressItem::GetShowProgressOnlyAsText() const {
    return Get(&ProgressItemState::mShowProgressOnlyAsText);
}

void ProgressItem::SetRefreshIntervalInSeconds(double inSeconds) {
    const std::lock_guard lock(mStateMutex);
    mRefreshIntervalInSeconds = inSeconds;
}

boost::optional<double> ProgressItem::GetRefreshIntervalInSeconds() const {
    const std::lock_guard lock(mStateMutex);
    return mRefreshIntervalInSeconds;
}

// Replaces everything at once, the title and the times included, and announces nothing.
void ProgressItem::SetState(const ProgressItemState& inState) {
    const std::lock_guard lock(mStateMutex);
    mState = inState;
}

ProgressItem::ProgressItemState ProgressItem::GetCopyOfState() const {
    const std::lock_guard lock(mStateMutex);
    return mState;
}

ptime ProgressItem::GetCreationTime() const {
    return Get(&ProgressItemState::mCreationTime);
}

ptime ProgressItem::GetStartTime() const {
    return Get(&ProgressItemState::mStartTime);
}

// Gives 0 until the first SetProgress has started the clock. It measures up to now, also when the
// job has ended.
std::int64_t ProgressItem::GetElapsedTimeInMilliseconds() const {
    const ptime start = GetStartTime();
    return start.is_not_a_date_time() ? 0 : (UniversalTime() - start).total_milliseconds();
}

// A failed job counts as complete wherever its value stands.
bool ProgressItem::IsComplete() const {
    const std::lock_guard lock(mStateMutex);
    return HasReachedMaximum(mState) || mState.mProgressState == ProgressState::kFailed;
}

bool ProgressItem::IsCancelledOrFailed() const {
    const std::lock_guard lock(mStateMutex);
    return WasAborted(mState);
}

bool ProgressItem::IsCompleteOrCancelled() const {
    const std::lock_guard lock(mStateMutex);
    return HasEnded(mState);
}

// Tells whether the job was ever started, so it stays true after the end. IsProgressRunning goes
// by the state alone and ignores times and values.
bool ProgressItem::IsInProgress() const {
    return !GetStartTime().is_not_a_date_time();
}

bool ProgressItem::IsPending() const {
    const std::lock_guard lock(mStateMutex);
    return mState.mProgressState == ProgressState::kWaiting ||
           (mState.mProgressState == ProgressState::kNormal && !HasReachedMaximum(mState));
}

bool ProgressItem::IsProgressRunning() const {
    const ProgressState state = GetProgressState();
    return state == ProgressState::kNormal || state == ProgressState::kResumed;
}

void ProgressItem::SetProgressItemChangedNotificationFxn(const SharedProgressItemValueChangedNotificationFxn& inFxn) {
    mValueChangedNotificationFxns.Add(inFxn);
}

void ProgressItem::SetProgressItemTitleChangedNotificationFxn(
    const SharedProgressItemValueChangedNotificationFxn& inFxn) {
    mTitleChangedNotificationFxns.Add(inFxn);
}

void ProgressItem::SetProgressItemChangedGlobalNotificationFxn(
    const SharedProgressItemValueChangedNotificationFxn& inFxn) {
    GetGlobalListeners().Add(inFxn);
}

// The shared_ptr in the lambda and in the message keeps the item alive until they are dealt with.
// Without an owning shared_ptr, as in a constructor, shared_from_this throws. The item's own
// listeners are called before the process-wide ones.
void ProgressItem::NotifyValueChanged(const UTF16String& inStatusMessage) {
    const ProgressItemP self = shared_from_this();
    qelcore::threads::CallFromMainThread([self, status = inStatusMessage] {
        self->mValueChangedNotificationFxns.Call(self, status);
        NotifyProgressItemValueChangedGlobalNotification(self, status);
    });
    PostMessageToUIThread(mStationID, ProgressItemValueChangedMessage(self, inStatusMessage));
}

void ProgressItem::NotifyTitleChanged() {
    const ProgressItemP self = shared_from_this();
    const UTF16String title = GetTitle();
    qelcore::threads::CallFromMainThread([self, title] { self->mTitleChangedNotificationFxns.Call(self, title); });
    PostMessageToUIThread(mStationID, ProgressItemTitleChangedMessage(self, title));
}

void ProgressItem::NotifyProgressItemValueChangedGlobalNotification(ProgressItemP inProgressItem,
                                                                    const UTF16String& inStatusMessage) {
    GetGlobalListeners().Call(inProgressItem, inStatusMessage);
}

void ProgressItem::SetProgressItemCancelationNotificationFxn(const ProgressItemCancelationNotificationFxn& inFxn) {
    auto other = inFxn; // Outlives the lock: what the old callback owns may call back as it dies.
    const std::lock_guard lock(mStateMutex);
    // After the swap, other holds the old callback. Locals die in reverse order, so the lock goes
    // first and the callback after it.
    mCancelationNotificationFxn.swap(other);
}

void ProgressItem::SetProgressItemPauseResumeNotificationFxn(const ProgressItemPauseResumeNotificationFxn& inFxn) {
    auto other = inFxn; // Outlives the lock, as above.
    const std::lock_guard lock(mStateMutex);
    mPauseResumeNotificationFxn.swap(other);
}

bool ProgressItem::SupportsCancelation() const {
    const std::lock_guard lock(mStateMutex);
    return mCancelationNotificationFxn != nullptr;
}

bool ProgressItem::SupportsPauseAndResume() const {
    const std::lock_guard lock(mStateMutex);
    return mPauseResumeNotificationFxn != nullptr;
}

// Returns the callback's answer, or true if there is none or the call comes from another thread.
// The answer does not decide the state: a refusal leads to kCancelled as well.
bool ProgressItem::DoCancelProgress() {
    if (!CheckMainThread("ProgressItem::DoCancelProgress")) {
        return true;
    }
    const ProgressItemP self = shared_from_this();
    PostMessageToUIThread(mStationID, ProgressItemCancelledMessage(self));

    std::unique_lock lock(mStateMutex);
    // Copied under the lock and called without it, since the callback may well use the item, and
    // the mutex is not recursive.
    const auto callback = mCancelationNotificationFxn;
    lock.unlock();

    const bool answer = !callback || callback(self);
    // A job that ended well, also on another thread while it was asked, had nothing left to cancel, as long as its item
    // still shows that end.
    const std::lock_guard storeLock(mStateMutex);
    // All three must hold for the end to stand: marked, at the maximum and not aborted. A marked
    // job at 2 of 2 keeps its state, while one at the maximum without a mark becomes cancelled.
    if (!GetJobsEndedWell().Contains(this) || !HasReachedMaximum(mState) || WasAborted(mState)) {
        mState.mProgressState = ProgressState::kCancelled;
    }
    return answer;
}

// On entry the argument holds the wanted state, on return the one that was stored. If the item is
// already in that state, or has no callback, nothing is stored, though the message has been
// posted.
void ProgressItem::DoPauseOrResumeProgress(ProgressState& ioProgressState) {
    QEL_ASSERT(ioProgressState != ProgressState::kNormal);
    if (!CheckMainThread("ProgressItem::DoPauseOrResumeProgress") || ioProgressState == ProgressState::kNormal) {
        return;
    }
    const ProgressItemP self = shared_from_this();
    PostMessageToUIThread(mStationID, ProgressItemPauseResumeMessage(self, ioProgressState));

    std::unique_lock lock(mStateMutex);
    // Kept to tell an old failure from a new one. A job that had already failed can be resumed,
    // but a failure that arrives during the callback wins over the request and is reported to the
    // caller.
    const ProgressState before = mState.mProgressState;
    const auto callback = mPauseResumeNotificationFxn;
    lock.unlock();
    if (before == ioProgressState || !callback) {
        return;
    }

    callback(self, ioProgressState);

    // The job may have failed, or been cancelled, on another thread meanwhile. It will not say so a second time.
    const std::lock_guard storeLock(mStateMutex);
    if (before != ProgressState::kFailed && mState.mProgressState == ProgressState::kFailed) {
        ioProgressState = ProgressState::kFailed;
    }
    mState.mProgressState = ioProgressState;
}

// Meant for an item at its maximum, since SetProgress looks for the mark only when the item leaves
// it.
void MarkJobEndedWell(const ProgressItem& inItem) {
    GetJobsEndedWell().Add(&inItem);
}

// A null item means that nobody wants to see the progress, so workers can report without checking
// first.
void SetOptionalProgress(const ProgressItemP& inProgressItem, float inValue, float inMaxValue,
                         const UTF16String& inStatusMessage, const UTF16String& inToolTip) {
    if (inProgressItem) {
        inProgressItem->SetProgress(inValue, inMaxValue, inStatusMessage, inToolTip);
    }
}

} // namespace qelappsupport::utility

// One long-running job as the user sees it: a title, a value against a maximum, some texts and a state. The job updates
// its item from any thread. Changes are announced later, on the main thread, to the item's listeners and as messages
// on its station (ProgressMessages.h). Requests to cancel, pause or resume travel the other way, to the job's
// callbacks.
//
// Thread-safe. Listeners and callbacks run with no lock held, and never inside a setter. An item must be owned by a
// ProgressItemP: otherwise whatever would announce throws std::bad_weak_ptr, after storing its values.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressTypes.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/ImmutableString.h>
#include <qelcore/utility/SharedFunctions.h>
#include <qelcore/utility/ThrottleCall.h>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/optional/optional.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace qelappsupport::utility {

// A listener, called with the item and its status text or title. Its registrant keeps the pointer, and stops listening
// by emptying the function on the main thread.
using ProgressItemValueChangedNotificationFxn = std::function<void(const ProgressItemP&, const qelcore::UTF16String&)>;
using SharedProgressItemValueChangedNotificationFxn = std::shared_ptr<ProgressItemValueChangedNotificationFxn>;

class QEL_EXPORT ProgressItem : public std::enable_shared_from_this<ProgressItem> {
public:
    // Everything that an item displays. Times are UTC, and not-a-date-time until they are set.
    struct ProgressItemState {
        qelcore::UTF16String mTitle;
        qelcore::Guid mType;
        qelcore::UTF16String mStatusMessage;
        bool mProgressIsUnknown = false;
        float mMaxValue = 0;
        float mValue = 0;
        ProgressState mProgressState = ProgressState::kNormal;
        qelcore::UTF16String mToolTip;
        bool mRemoveAfterCancellation = false;
        bool mRemoveAfterComplete = true;
        boost::posix_time::ptime mCreationTime;
        boost::posix_time::ptime mStartTime;
        boost::posix_time::ptime mEndTime;
        qelcore::UTF16String mRemainingTime; // An estimate such as "00:01:30.250000".
        bool mShowProgressOnlyAsText = false;
        qelcore::UTF16String mCancelToolTip;
    };

    // Answers whether the job was cancelled.
    using ProgressItemCancelationNotificationFxn = std::function<bool(const ProgressItemP&)>;
    // Is given the requested state, and leaves there the state that the item is to take.
    using ProgressItemPauseResumeNotificationFxn = std::function<void(const ProgressItemP&, ProgressState&)>;

    // As the maximum of SetProgress: keep the one that is stored.
    static constexpr float kKeepMaxValue = -1;

    // Every item gets a station of its own and the present as its creation time. A copy takes the state and the
    // reference ID, but no listeners or callbacks.
    ProgressItem();
    ProgressItem(const qelcore::UTF8String& inTitle, const qelcore::Guid& inReferenceID);
    ProgressItem(const qelcore::UTF16String& inTitle, const qelcore::Guid& inReferenceID);
    ProgressItem(const ProgressItemState& inState, const qelcore::Guid& inReferenceID);
    ProgressItem(const ProgressItem& inOther);
    ProgressItem& operator=(const ProgressItem&) = delete;
    virtual ~ProgressItem();

    qelcore::Guid GetReferenceID() const { return mReferenceID; }
    qelcore::ImmutableString GetStationID() const { return mStationID; }

    // The first call only starts the clock; later ones estimate the remaining time and, at the maximum, set the end
    // time. A new status or a value at the maximum is always announced, anything else at most once in 100 ms.
    void SetProgress(float inValue, float inMaxValue, const qelcore::UTF16String& inStatusMessage,
                     const qelcore::UTF16String& inToolTip);
    float GetValue() const;
    float GetMaxValue() const;
    // The value as a fraction of the maximum; 0 without a positive maximum.
    float GetNormalizedValue() const;

    // Each of these setters announces a value change with the status text. Progress is unknown until SetProgress.
    void SetUnknownProgress(const qelcore::UTF16String& inStatusMessage);
    bool GetUnknownProgress() const;
    void SetStatusMessage(const qelcore::UTF16String& inStatusMessage);
    qelcore::UTF16String GetStatusMessage() const;
    void SetToolTip(const qelcore::UTF16String& inToolTip);
    qelcore::UTF16String GetToolTip() const;
    void SetCancelToolTip(const qelcore::UTF16String& inToolTip);
    qelcore::UTF16String GetCancelToolTip() const;

    // Announces a value change with an empty text.
    void SetProgressState(ProgressState inProgressState);
    ProgressState GetProgressState() const;

    // Announces a title change, if it is one.
    void SetTitle(qelcore::UTF16String inTitle);
    qelcore::UTF16String GetTitle() const;

    // Whether the item may be removed from its category by ProgressCategory::RemoveProgressItem once it is complete.
    void SetRemoveAfterComplete(bool inRemove);
    bool SupportsRemoveAfterComplete() const;

    // Kept for the host's user interface: the library neither announces these nor acts on them.
    void SetType(const qelcore::Guid& inType);
    qelcore::Guid GetType() const;
    void SetRemoveProgressItemAfterCancelation(bool inRemove);
    bool GetRemoveProgressItemAfterCancelation() const;
    void SetShowProgressOnlyAsText(bool inOnlyAsText);
    bool GetShowProgressOnlyAsText() const;
    void SetRefreshIntervalInSeconds(double inSeconds);
    boost::optional<double> GetRefreshIntervalInSeconds() const;

    // Replaces every field at once, the creation time included, and announces nothing.
    void SetState(const ProgressItemState& inState);
    ProgressItemState GetCopyOfState() const;

    boost::posix_time::ptime GetCreationTime() const;
    boost::posix_time::ptime GetStartTime() const;
    // Since the start time; 0 without one.
    std::int64_t GetElapsedTimeInMilliseconds() const;

    // The value equals a positive maximum, or the job failed.
    bool IsComplete() const;
    bool IsCancelledOrFailed() const;
    virtual bool IsCompleteOrCancelled() const;
    // SetProgress has been called; stays true after the end.
    bool IsInProgress() const;
    // kWaiting, or kNormal and not complete.
    bool IsPending() const;
    // kNormal or kResumed.
    bool IsProgressRunning() const;

    // Each adds a listener. They are called in the order of addition, an item's own before the global ones, which hear
    // the value changes of every item.
    void SetProgressItemChangedNotificationFxn(const SharedProgressItemValueChangedNotificationFxn& inFxn);
    void SetProgressItemTitleChangedNotificationFxn(const SharedProgressItemValueChangedNotificationFxn& inFxn);
    static void SetProgressItemChangedGlobalNotificationFxn(const SharedProgressItemValueChangedNotificationFxn& inFxn);

    // Announce a change, as the setters do.
    void NotifyValueChanged(const qelcore::UTF16String& inStatusMessage);
    void NotifyTitleChanged();
    // Calls the global listeners at once, on this thread.
    static void NotifyProgressItemValueChangedGlobalNotification(ProgressItemP inProgressItem,
                                                                 const qelcore::UTF16String& inStatusMessage);

    // Each replaces the job's callback; an empty function removes it.
    void SetProgressItemCancelationNotificationFxn(const ProgressItemCancelationNotificationFxn& inFxn);
    void SetProgressItemPauseResumeNotificationFxn(const ProgressItemPauseResumeNotificationFxn& inFxn);
    bool SupportsCancelation() const;
    bool SupportsPauseAndResume() const;

    // Asks the job to cancel and returns its answer, or true if it has no callback. The item becomes kCancelled
    // whatever the answer, with no value change announced, unless its job has said that it ended well (see
    // MarkJobEndedWell), before the request or on another thread while it was asked, and the item still shows that.
    // Main thread only: elsewhere it asserts and just returns true.
    bool DoCancelProgress();

    // Asks the job to take a state other than kNormal, and stores the state that it leaves in ioProgressState, with no
    // value change announced. The job is not asked for the state that the item has already, and one that fails while it
    // is being asked stays failed. Main thread only: elsewhere it asserts and does nothing.
    void DoPauseOrResumeProgress(ProgressState& ioProgressState);

private:
    // Reads the states of many items without copying them, and withdraws its listener from them.
    friend class MultiProgressItem;

    using Listeners = qelcore::utility::SharedFunctions<SharedProgressItemValueChangedNotificationFxn>;

    template <typename Field>
    Field Get(Field ProgressItemState::*inField) const;
    template <typename Field>
    void Set(Field ProgressItemState::*inField, const Field& inValue);

    const qelcore::ImmutableString mStationID;
    const qelcore::Guid mReferenceID;
    Listeners mValueChangedNotificationFxns;
    Listeners mTitleChangedNotificationFxns;
    qelcore::utility::ThrottleState mValueChangedThrottle{};

    mutable std::mutex mStateMutex; // Guards the members below. No other lock of the model is taken while it is held.
    ProgressItemState mState;
    ProgressItemCancelationNotificationFxn mCancelationNotificationFxn;
    ProgressItemPauseResumeNotificationFxn mPauseResumeNotificationFxn;
    boost::optional<double> mRefreshIntervalInSeconds;
};

// For a job that completes its item itself, where its end and a cancel may cross: the job ended well, and a cancel of
// the item leaves it as it is while it stands at its maximum and has not failed. A later value below the maximum, a job
// under way again, takes the mark away. Call it once the item stands at its maximum. Any thread.
QEL_EXPORT_PRIVATE void MarkJobEndedWell(const ProgressItem& inItem);

// ProgressItem::SetProgress for an item that may be null.
QEL_EXPORT void SetOptionalProgress(const ProgressItemP& inProgressItem, float inValue, float inMaxValue,
                                    const qelcore::UTF16String& inStatusMessage, const qelcore::UTF16String& inToolTip);

} // namespace qelappsupport::utility

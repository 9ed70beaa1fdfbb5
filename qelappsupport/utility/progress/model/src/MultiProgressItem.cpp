/*
 * Folds the progress of several sub-items into one item. Sub-items join a round, whose listener
 * recomputes the combined state when one of them changes; once that state counts as ended, the
 * round is detached and the next addition starts a new one. mRoundMutex guards the round and is
 * taken before the state lock of this item or of a sub-item. What a round leaves behind is
 * destroyed, and listeners are notified, after mRoundMutex is released, because both can lead back
 * into this class.
 */
#include <qelappsupport/utility/progress/model/MultiProgressItem.h>

#include <qelappsupport/utility/progress/model/src/ItemState.h>

#include <set>
#include <utility>

namespace qelappsupport::utility {
namespace {

using qelcore::UTF16String;

// Sub-items weigh the same, whatever their own maximum. One at 5 of 10, one that failed and a
// running one without a maximum give 0.5 + 1 = 1.5 of 2: the failed one counts as finished, the
// last one not at all. Tooltip lines come from unfinished parts that have a maximum.
void Accumulate(const ProgressItem::ProgressItemState& inPart, ProgressItem::ProgressItemState& ioSum) {
    if (HasEnded(inPart)) {
        ioSum.mMaxValue += 1;
        ioSum.mValue += 1;
    } else if (inPart.mMaxValue > 0) {
        ioSum.mMaxValue += 1;
        ioSum.mValue += inPart.mValue / inPart.mMaxValue;
        ioSum.mToolTip += u'\n';
        ioSum.mToolTip += inPart.mToolTip;
    }
    if (ioSum.mStartTime.is_not_a_date_time() ||
        (!inPart.mStartTime.is_not_a_date_time() && inPart.mStartTime < ioSum.mStartTime)) {
        ioSum.mStartTime = inPart.mStartTime;
    }
}

} // namespace

// One aggregation, from the first addition until the sub-items are let go.
struct MultiProgressItem::Round {
    ~Round() {
        // Emptying the listener instead would race with the main thread, which may be calling it.
        for (const auto& weakItem : mListenedTo) {
            if (const ProgressItemP item = weakItem.lock()) {
                item->mValueChangedNotificationFxns.Remove(mListener);
            }
        }
    }

    std::set<ProgressItemP> mSubItems;
    std::set<std::weak_ptr<ProgressItem>, std::owner_less<>> mListenedTo; // Includes removed sub-items.
    SharedProgressItemValueChangedNotificationFxn mListener;
};

MultiProgressItem::MultiProgressItem() = default;

MultiProgressItem::MultiProgressItem(const qelcore::UTF8String& inTitle)
    : ProgressItem(inTitle, qelcore::Guid::CreateUnique()) {}

MultiProgressItem::MultiProgressItem(const UTF16String& inTitle)
    : ProgressItem(inTitle, qelcore::Guid::CreateUnique()) {}

MultiProgressItem::~MultiProgressItem() = default;

void MultiProgressItem::AddProgressItem(const ProgressItemP& inProgressItem) {
    AddProgressItems({inProgressItem});
}

void MultiProgressItem::AddProgressItems(const std::vector<ProgressItemP>& inProgressItems) {
    // Asked before locking, since a sub-item may itself be a multi item.
    std::vector<ProgressItemP> unfinished = inProgressItems;
    std::erase_if(unfinished, [](const ProgressItemP& inItem) { return !inItem || inItem->IsCompleteOrCancelled(); });

    bool hasAdded = false;
    {
        const std::lock_guard lock(mRoundMutex);
        for (const ProgressItemP& item : unfinished) {
            hasAdded |= Adopt(item);
        }
    }
    if (hasAdded) {
        // UpdateRound takes mRoundMutex itself, so the block above must have released it.
        UpdateRound();
    }
}

void MultiProgressItem::RemoveProgressItem(const ProgressItemP& inProgressItem) {
    RemoveProgressItems({inProgressItem});
}

void MultiProgressItem::RemoveProgressItems(const std::vector<ProgressItemP>& inProgressItems) {
    bool hasRemoved = false;
    {
        const std::lock_guard lock(mRoundMutex);
        for (const ProgressItemP& item : inProgressItems) {
            hasRemoved |= mRound && mRound->mSubItems.erase(item) > 0;
        }
        if (hasRemoved) {
            // A round may last as long as the process, and must not collect the remains of every item that it saw.
            std::erase_if(mRound->mListenedTo, [](const auto& inItem) { return inItem.expired(); });
        }
    }
    if (hasRemoved) {
        UpdateRound();
    }
}

void MultiProgressItem::ResetProgressItems() {
    // Declared before the lock and so destroyed after it: the end of a Round calls into the
    // sub-items.
    Leftovers leftovers;
    const std::lock_guard lock(mRoundMutex);
    leftovers = EndRound();
}

// Recomputes even without a round and then shows 0 of 0, whereas UpdateRound leaves the state
// alone in that case.
void MultiProgressItem::UpdateProgress() {
    Update(std::unique_lock(mRoundMutex));
}

void MultiProgressItem::OnSubProgressChanged(const ProgressItemP&, const UTF16String&) {
    UpdateProgress();
}

bool MultiProgressItem::OnProgressCanceled(const ProgressItemP&) {
    // Works on a copy, since a sub-item that is being cancelled may report a change and so come
    // back for mRoundMutex.
    std::unique_lock lock(mRoundMutex);
    const auto subItems = mRound ? mRound->mSubItems : std::set<ProgressItemP>();
    lock.unlock();

    bool anyAgreed = false;
    for (const ProgressItemP& item : subItems) {
        anyAgreed |= item->DoCancelProgress();
    }
    // The round must end before the state is set. Otherwise a late report from a sub-item could
    // recompute the state and replace kCancelled.
    ResetProgressItems();
    SetProgressState(ProgressState::kCancelled);
    return anyAgreed;
}

bool MultiProgressItem::IsCompleteOrCancelled() const {
    const std::lock_guard lock(mRoundMutex);
    // Without sub-items there is nothing to wait for, so a fresh multi item counts as complete,
    // and adding it to another multi item has no effect.
    return !mRound || mRound->mSubItems.empty() || ProgressItem::IsCompleteOrCancelled();
}

// Needs mRoundMutex. Returns false for an item that is already in the round.
bool MultiProgressItem::Adopt(const ProgressItemP& inProgressItem) {
    if (!mRound) {
        mRound = std::make_unique<Round>();
        mRound->mListener = std::make_shared<ProgressItemValueChangedNotificationFxn>(
            [weakSelf = weak_from_this()](const ProgressItemP&, const UTF16String&) {
                if (const ProgressItemP self = weakSelf.lock()) {
                    static_cast<MultiProgressItem&>(*self).UpdateRound();
                }
            });
    }
    if (!mRound->mSubItems.insert(inProgressItem).second) {
        return false;
    }
    // An item that was removed and comes back in the same round is still listened to, and must not
    // be registered twice.
    if (mRound->mListenedTo.insert(inProgressItem).second) {
        inProgressItem->SetProgressItemChangedNotificationFxn(mRound->mListener);
    }
    if (inProgressItem->SupportsCancelation() && !SupportsCancelation()) {
        // An item keeps itself alive while it calls its own callback.
        SetProgressItemCancelationNotificationFxn(
            [this](const ProgressItemP& inSelf) { return OnProgressCanceled(inSelf); });
    }
    return true;
}

// Needs mRoundMutex. Hands the round and the cancel callback to the caller, who destroys them once
// the locks are released.
MultiProgressItem::Leftovers MultiProgressItem::EndRound() {
    const std::lock_guard lock(mStateMutex);
    return {std::move(mRound), std::exchange(mCancelationNotificationFxn, nullptr)};
}

// Needs mRoundMutex. A lone sub-item is passed through whole, so its failure or cancellation shows
// and ends the round. With several, the state is kNormal and the round ends when the value reaches
// the maximum.
ProgressItem::ProgressItemState MultiProgressItem::ComputeState() const {
    if (mRound && mRound->mSubItems.size() == 1) {
        return (*mRound->mSubItems.begin())->GetCopyOfState();
    }
    ProgressItemState sum = GetCopyOfState();
    sum.mMaxValue = 0;
    sum.mValue = 0;
    sum.mProgressState = ProgressState::kNormal;
    sum.mToolTip = sum.mTitle;
    if (mRound) {
        for (const ProgressItemP& item : mRound->mSubItems) {
            const std::lock_guard lock(item->mStateMutex);
            Accumulate(item->mState, sum);
        }
    }
    return sum;
}

void MultiProgressItem::UpdateRound() {
    std::unique_lock lock(mRoundMutex);
    if (mRound) {
        Update(std::move(lock));
    }
}

void MultiProgressItem::Update(std::unique_lock<std::mutex> inLock) {
    // Computing and storing under one lock keeps an older result from overwriting a newer one.
    const ProgressItemState state = ComputeState();
    SetState(state);
    const Leftovers leftovers = HasEnded(state) ? EndRound() : Leftovers();
    inLock.unlock();
    NotifyValueChanged({});
}

} // namespace qelappsupport::utility

/*
 * Keeps the items of one group of jobs in a map keyed by reference ID, and tells the container
 * through calls posted to the main thread what came and went. Removal takes items out under
 * mMutex; while deletion is prevented they stay in the map, and some methods mark the unfinished
 * ones as failed instead. Announcements use shared_from_this(), so a shared_ptr must own the
 * category before items are added or removed. Predicates run under mMutex and must not call back
 * into the category.
 */
#include <qelappsupport/utility/progress/model/ProgressCategory.h>

#include <qelappsupport/utility/progress/model/ProgressCategoryContainer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/threads/MainThread.h>

#include <algorithm>
#include <cstddef>

// Two habits run through this file. Announcements are posted under the lock, so that they arrive in the order of the
// changes. Items that leave are held in a variable that outlives the lock, since what their callbacks own may call back
// as it dies.

namespace qelappsupport::utility {
namespace {

using qelcore::Guid;
using qelcore::UTF16String;
using qelcore::UTF8String;
using qelcore::threads::AsyncCallFromMainThread;

bool IsDone(const ProgressItem& inItem) {
    return inItem.IsComplete();
}

bool IsWaiting(const ProgressItem& inItem) {
    return !inItem.IsComplete() && !inItem.IsInProgress();
}

// An unfinished item may go, a complete one only if it allows that. RemoveDoneJobs does not ask
// this.
bool IsRemovable(const ProgressItem& inItem) {
    return !inItem.IsComplete() || inItem.SupportsRemoveAfterComplete();
}

void MarkAsFailed(ProgressItem& ioItem, const UTF16String& inStatusMessage) {
    ioItem.SetStatusMessage(inStatusMessage);
    ioItem.SetProgressState(ProgressState::kFailed);
}

// The posted call owns both pointers, so category and item live until the container has been told,
// even if the map was the last owner.
void AnnounceRemoval(const ProgressCategoryP& inCategory, const ProgressItemP& inItem) {
    AsyncCallFromMainThread(
        [inCategory, inItem] { ProgressCategoryContainer::NotifyProgressItemRemoved(inCategory, inItem); });
}

} // namespace

ProgressCategory::ProgressCategory() = default;

ProgressCategory::ProgressCategory(const UTF8String& inCategoryID, const UTF8String& inTitle)
    : ProgressCategory(inCategoryID, qelcore::string::UTF8to16(inTitle)) {}

ProgressCategory::ProgressCategory(const UTF8String& inCategoryID, const UTF16String& inTitle)
    : mTitle(inTitle), mCategoryID(inCategoryID) {}

// Takes over the title, the display settings and the flags, but no ID, items, column names or
// overall item. Only the source is locked, as no other thread can see the new object yet.
ProgressCategory::ProgressCategory(const ProgressCategory& inOther) : ProgressCategory({}, inOther.mTitle) {
    SetShowNumberOfProcessingProgressItems(inOther.GetShowNumberOfProcessingProgressItems());
    SetShowOnlyStatusColumn(inOther.GetShowOnlyStatusColumn());
    SetShowInHeaderBar(inOther.GetShowInHeaderBar());
    const std::lock_guard lock(inOther.mMutex);
    mPreventDeletingItems = inOther.mPreventDeletingItems;
    mIsProgressRunning = inOther.mIsProgressRunning;
}

ProgressCategory::~ProgressCategory() = default;

ProgressItemP ProgressCategory::CreateProgressItem(const UTF8String& inTitle) {
    return CreateProgressItemWithReference(inTitle, Guid::CreateUnique());
}

ProgressItemP ProgressCategory::CreateProgressItem(const UTF16String& inTitle) {
    return CreateProgressItem(qelcore::string::UTF16to8(inTitle));
}

ProgressItemP ProgressCategory::CreateProgressItemWithReference(const UTF8String& inTitle, const Guid& inReferenceID) {
    auto item = std::make_shared<ProgressItem>(inTitle, inReferenceID);
    AddProgressItem(item);
    return item;
}

void ProgressCategory::AddProgressItem(const ProgressItemP& inProgressItem) {
    QEL_ASSERT(inProgressItem);
    if (!inProgressItem) {
        return;
    }
    // After the swap this holds the item that had the same reference ID before, or null if there
    // was none.
    ProgressItemP replaced = inProgressItem;
    const std::lock_guard lock(mMutex);
    mProgressItems[inProgressItem->GetReferenceID()].swap(replaced);
    mIsProgressRunning = true;
    AsyncCallFromMainThread([self = shared_from_this(), inProgressItem] {
        ProgressCategoryContainer::NotifyProgressItemAdded(self, inProgressItem);
    });
}

// Fills the category without announcements and without setting mIsProgressRunning. Of two items
// with the same reference ID, the first one stays.
void ProgressCategory::SetProgressItems(const ProgressItems& inProgressItems) {
    // HasJobs locks mMutex itself, so it has to be asked before the lock is taken.
    QEL_ASSERT_AS(!HasJobs(), "mProgressItems.empty()");
    const std::lock_guard lock(mMutex);
    for (const ProgressItemP& item : inProgressItems) {
        if (item) {
            mProgressItems.try_emplace(item->GetReferenceID(), item);
        }
    }
}

ProgressCategory::ProgressItems ProgressCategory::GetProgressItems() const {
    const std::lock_guard lock(mMutex);
    ProgressItems items;
    for (const auto& [id, item] : mProgressItems) {
        items.push_back(item);
    }
    return items;
}

bool ProgressCategory::HasProgressItem(const ProgressItemP& inProgressItem) const {
    const std::lock_guard lock(mMutex);
    return Holds(inProgressItem);
}

ProgressItemP ProgressCategory::GetProgressItemFromReferenceID(const Guid& inReferenceID) const {
    const std::lock_guard lock(mMutex);
    const auto found = mProgressItems.find(inReferenceID);
    return found != mProgressItems.end() ? found->second : nullptr;
}

bool ProgressCategory::HasJobs() const {
    return HasItemThat([](const ProgressItem&) { return true; });
}

bool ProgressCategory::HasDoneJobs() const {
    return HasItemThat(IsDone);
}

bool ProgressCategory::HasWaitingJobs() const {
    return HasItemThat(IsWaiting);
}

bool ProgressCategory::HasPendingJobs() const {
    return HasItemThat([](const ProgressItem& inItem) { return inItem.IsPending(); });
}

// Weighs items by their maximum, unlike MultiProgressItem. An item at 5 of 10 and one with neither
// value nor maximum give 5 / 11, about 0.45: the 1 counted for the second keeps a job that has not
// named its maximum yet from dropping out of the total. An empty category gives 0.
float ProgressCategory::GetValue() const {
    const std::lock_guard lock(mMutex);
    float values = 0;
    float maximums = 0;
    for (const auto& [id, item] : mProgressItems) {
        values += item->GetValue();
        const float maximum = item->GetMaxValue();
        maximums += maximum > 0 ? maximum : 1;
    }
    return maximums > 0 ? values / maximums : 0;
}

bool ProgressCategory::IsProgressRunning() const {
    const std::lock_guard lock(mMutex);
    return mIsProgressRunning;
}

// An item held here leaves if deletion is allowed and it is removable. Otherwise a complete one
// stays untouched, while an unfinished one, which gets here because deletion is prevented, stays
// and is marked as failed.
void ProgressCategory::RemoveProgressItem(const ProgressItemP& inProgressItem) {
    ProgressItemP removed;
    {
        const std::lock_guard lock(mMutex);
        if (Holds(inProgressItem)) {
            if (!mPreventDeletingItems && IsRemovable(*inProgressItem)) {
                removed = mProgressItems.extract(inProgressItem->GetReferenceID()).mapped();
            } else if (IsDone(*inProgressItem)) {
                return;
            } else {
                MarkAsFailed(*inProgressItem, u"Unexpected quit");
            }
        }
        if (mProgressItems.empty()) {
            mIsProgressRunning = false;
        }
        if (removed) {
            AnnounceRemoval(shared_from_this(), removed);
        }
    }
    // Reports a call that took nothing out, such as one for null, for an unknown item or for one
    // just marked as failed. The early return for a complete item skips it.
    QEL_ASSERT_AS(removed, "hasRemoved");
}

// The flag drops even if items remain. While deletion is prevented nothing leaves, but the first
// item in the map is still announced as removed, so the container gets one call.
void ProgressCategory::StoppedProgress() {
    ProgressItems announced;
    const std::lock_guard lock(mMutex);
    mIsProgressRunning = false;
    if (!mPreventDeletingItems) {
        announced = Extract(IsRemovable);
    } else if (!mProgressItems.empty()) {
        announced = {mProgressItems.begin()->second};
    }
    for (const ProgressItemP& item : announced) {
        AnnounceRemoval(shared_from_this(), item);
    }
}

void ProgressCategory::RemoveDoneJobs() {
    ProgressItems removed;
    const std::lock_guard lock(mMutex);
    if (mPreventDeletingItems) {
        return;
    }
    // Taken before Extract: if no shared_ptr owns the category, this throws while the items are
    // still in the map.
    const ProgressCategoryP self = shared_from_this();
    // Goes by completion alone, so failed items leave too, as do those that do not support removal
    // after completion.
    removed = Extract(IsDone);
    for (const ProgressItemP& item : removed) {
        AnnounceRemoval(self, item);
    }
}

void ProgressCategory::RemoveCancelledJobs() {
    ProgressItems removed;
    const std::lock_guard lock(mMutex);
    if (mPreventDeletingItems) {
        return;
    }
    removed = Extract([](const ProgressItem& inItem) { return inItem.IsCancelledOrFailed(); });
    // One posted call covers the whole list, so no other posted call comes between its
    // notifications. It is posted even when the list is empty.
    AsyncCallFromMainThread([self = shared_from_this(), removed] {
        for (const ProgressItemP& item : removed) {
            ProgressCategoryContainer::NotifyProgressItemRemoved(self, item);
        }
    });
}

void ProgressCategory::RemoveWaitingJobs() {
    ProgressItems removed;
    const std::lock_guard lock(mMutex);
    if (mPreventDeletingItems) {
        for (const auto& [id, item] : mProgressItems) {
            if (IsWaiting(*item)) {
                MarkAsFailed(*item, u"Quit waiting item");
            }
        }
        return;
    }
    const ProgressCategoryP self = shared_from_this();
    removed = Extract(IsWaiting);
    for (const ProgressItemP& item : removed) {
        AsyncCallFromMainThread([self, item] {
            // Cancelled here and not under mMutex, since the job's callback may come back to the
            // category, where it no longer finds the item. The container hears of the removal
            // after the cancellation.
            item->DoCancelProgress();
            ProgressCategoryContainer::NotifyProgressItemRemoved(self, item);
        });
    }
}

void ProgressCategory::PreventDeletingItems(bool inPrevent) {
    const std::lock_guard lock(mMutex);
    mPreventDeletingItems = inPrevent;
}

ProgressItemP ProgressCategory::GetOverallProgressItem() const {
    const std::lock_guard lock(mMutex);
    return mOverallProgressItem;
}

void ProgressCategory::SetOverallProgressItem(const ProgressItemP& inProgressItem) {
    ProgressItemP replaced = inProgressItem;
    const std::lock_guard lock(mMutex);
    mOverallProgressItem.swap(replaced);
}

bool ProgressCategory::GetColumnName(ProgressCategoryColumnIndex inIndex, UTF16String& outName) const {
    // The cast turns a negative index into a huge one, so one comparison covers both ends.
    const auto column = static_cast<std::size_t>(inIndex);
    if (column >= mColumnNames.size()) {
        QEL_ASSERT(false, "ProgressCategory::GetColumnName - Index out of range.");
        return false;
    }
    const std::lock_guard lock(mMutex);
    // An empty name counts as not set, and outName then keeps its value.
    if (mColumnNames[column].empty()) {
        return false;
    }
    outName = mColumnNames[column];
    return true;
}

bool ProgressCategory::SetColumnName(ProgressCategoryColumnIndex inIndex, const UTF16String& inName) {
    const auto column = static_cast<std::size_t>(inIndex);
    if (column >= mColumnNames.size()) {
        QEL_ASSERT(false, "ProgressCategory::SetColumnName - Index out of range.");
        return false;
    }
    const std::lock_guard lock(mMutex);
    mColumnNames[column] = inName;
    return true;
}

// The map holds no null items, since both ways of filling it reject them, so the predicate can
// take a reference.
bool ProgressCategory::HasItemThat(ItemPredicate inPredicate) const {
    const std::lock_guard lock(mMutex);
    return std::ranges::any_of(mProgressItems, [&](const auto& inEntry) { return inPredicate(*inEntry.second); });
}

// Needs mMutex. Compares the pointer as well, because a different item may have taken over the
// same reference ID.
bool ProgressCategory::Holds(const ProgressItemP& inProgressItem) const {
    if (!inProgressItem) {
        return false;
    }
    const auto found = mProgressItems.find(inProgressItem->GetReferenceID());
    return found != mProgressItems.end() && found->second == inProgressItem;
}

// Needs mMutex. The caller has to keep the result until the lock is released. Since erase
// invalidates the current entry, the loop goes on from the one that it returns.
ProgressCategory::ProgressItems ProgressCategory::Extract(ItemPredicate inPredicate) {
    ProgressItems extracted;
    for (auto entry = mProgressItems.begin(); entry != mProgressItems.end();) {
        if (inPredicate(*entry->second)) {
            extracted.push_back(entry->second);
            entry = mProgressItems.erase(entry);
        } else {
            ++entry;
        }
    }
    return extracted;
}

// inValue is a fraction of 1, so 0.25 shows as a quarter done; at 0 or below the item stays as
// created. By the time the value is set, the item is already in the category and its announcement
// is posted.
ProgressItemP CreateOptionalProgressItem(const ProgressCategoryP& inProgressCategory, const UTF16String& inTitle,
                                         float inValue) {
    if (!inProgressCategory) {
        return nullptr;
    }
    ProgressItemP item = inProgressCategory->CreateProgressItem(inTitle);
    if (inValue > 0) {
        item->SetProgress(inValue, 1, {}, {});
    }
    return item;
}

} // namespace qelappsupport::utility

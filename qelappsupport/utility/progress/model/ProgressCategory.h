// The jobs of one kind, which the user interface shows together under one title. Items are kept, listed and walked in
// the order of their reference IDs. Those that come and go are announced later, on the main thread, through the
// ProgressCategoryContainer.
//
// Thread-safe. A category must be owned by a ProgressCategoryP: otherwise whatever would announce throws
// std::bad_weak_ptr.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/Guid.h>

#include <array>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace qelappsupport::utility {

enum class ProgressCategoryColumnIndex { kFirstColumn = 0, kSecondColumn = 1 };

class QEL_EXPORT ProgressCategory : public std::enable_shared_from_this<ProgressCategory> {
public:
    using ProgressItems = std::list<ProgressItemP>;

    ProgressCategory();
    ProgressCategory(const qelcore::UTF8String& inCategoryID, const qelcore::UTF8String& inTitle);
    ProgressCategory(const qelcore::UTF8String& inCategoryID, const qelcore::UTF16String& inTitle);
    // Takes the title and the flags, and nothing else.
    ProgressCategory(const ProgressCategory& inOther);
    ProgressCategory& operator=(const ProgressCategory&) = delete;
    ~ProgressCategory();

    qelcore::UTF8String GetCategoryID() const { return mCategoryID; }
    qelcore::UTF16String GetTitle() const { return mTitle; }

    // Each makes an item and adds it.
    ProgressItemP CreateProgressItem(const qelcore::UTF8String& inTitle);
    ProgressItemP CreateProgressItem(const qelcore::UTF16String& inTitle);
    ProgressItemP CreateProgressItemWithReference(const qelcore::UTF8String& inTitle,
                                                  const qelcore::Guid& inReferenceID);

    // Silently replaces an item that has the same reference ID. A null item asserts and is ignored.
    void AddProgressItem(const ProgressItemP& inProgressItem);
    // Fills an empty category and announces nothing. Of items with the same reference ID, the first stays.
    void SetProgressItems(const ProgressItems& inProgressItems);

    ProgressItems GetProgressItems() const;
    // Whether this very object is here.
    bool HasProgressItem(const ProgressItemP& inProgressItem) const;
    // Null if there is none.
    ProgressItemP GetProgressItemFromReferenceID(const qelcore::Guid& inReferenceID) const;

    // A job is done if its item is complete, waiting if it is neither complete nor started, pending if its item is.
    bool HasJobs() const;
    bool HasDoneJobs() const;
    bool HasWaitingJobs() const;
    bool HasPendingJobs() const;

    // The sum of the items' values over the sum of their maximums; an item without a positive maximum counts as 1.
    float GetValue() const;

    // True from AddProgressItem until StoppedProgress, or until RemoveProgressItem leaves the category empty.
    bool IsProgressRunning() const;

    // A complete item stays unless it supports removal after completion. Asserts if the item is not here.
    void RemoveProgressItem(const ProgressItemP& inProgressItem);
    // Removes every item that RemoveProgressItem would.
    void StoppedProgress();
    void RemoveDoneJobs();
    // Removes failed jobs too.
    void RemoveCancelledJobs();
    // Each job is cancelled on the main thread, before its removal is announced.
    void RemoveWaitingJobs();

    // While this is set no item leaves. RemoveProgressItem, which then asserts, and RemoveWaitingJobs mark unfinished
    // items as failed instead, and StoppedProgress only announces the first item as removed.
    void PreventDeletingItems(bool inPrevent);

    // Whether items count towards the container's overall item; read when their addition is announced. On by default.
    bool GetShowInHeaderBar() const { return mShowInHeaderBar; }
    void SetShowInHeaderBar(bool inShow) { mShowInHeaderBar = inShow; }

    // Kept for the host's user interface: the library neither announces these nor acts on them.
    bool GetShowNumberOfProcessingProgressItems() const { return mShowNumberOfProcessingProgressItems; }
    void SetShowNumberOfProcessingProgressItems(bool inShow) { mShowNumberOfProcessingProgressItems = inShow; }
    bool GetShowOnlyStatusColumn() const { return mShowOnlyStatusColumn; }
    void SetShowOnlyStatusColumn(bool inShow) { mShowOnlyStatusColumn = inShow; }
    ProgressItemP GetOverallProgressItem() const;
    void SetOverallProgressItem(const ProgressItemP& inProgressItem);

    // An index out of range asserts and gives false. An empty caption is none: it gives false and leaves outName alone.
    bool GetColumnName(ProgressCategoryColumnIndex inIndex, qelcore::UTF16String& outName) const;
    bool SetColumnName(ProgressCategoryColumnIndex inIndex, const qelcore::UTF16String& inName);

private:
    using ItemPredicate = bool (*)(const ProgressItem&);

    bool HasItemThat(ItemPredicate inPredicate) const;

    // These need mMutex.
    bool Holds(const ProgressItemP& inProgressItem) const;
    ProgressItems Extract(ItemPredicate inPredicate);

    const qelcore::UTF16String mTitle;
    const qelcore::UTF8String mCategoryID;
    std::atomic<bool> mShowNumberOfProcessingProgressItems = false;
    std::atomic<bool> mShowOnlyStatusColumn = false;
    std::atomic<bool> mShowInHeaderBar = true;

    // Guards the members below. Taken after the container's lock and before an item's.
    mutable std::mutex mMutex;
    std::map<qelcore::Guid, ProgressItemP> mProgressItems;
    bool mPreventDeletingItems = false;
    bool mIsProgressRunning = false;
    std::array<qelcore::UTF16String, 2> mColumnNames;
    ProgressItemP mOverallProgressItem;
};

// ProgressCategory::CreateProgressItem for a category that may be null, which gives null. A positive inValue starts the
// item at that fraction.
QEL_EXPORT ProgressItemP CreateOptionalProgressItem(const ProgressCategoryP& inProgressCategory,
                                                    const qelcore::UTF16String& inTitle, float inValue);

} // namespace qelappsupport::utility

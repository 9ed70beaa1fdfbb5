// Shows a job that consists of many like sub-items, such as the files of a batch, as one progress item with a status
// like "3 of 10". The job says how many there are and reports each as it completes.
//
// Thread-safe.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/threads/Clock.h>

#include <cstdint>
#include <mutex>

namespace qelappsupport::utility {

class QEL_EXPORT UniformCollectionProgressItem {
public:
    // Makes the item and adds it to the category, which may be null. It stays there when this object is gone.
    UniformCollectionProgressItem(const ProgressCategoryP& inProgressCategory, const qelcore::UTF16String& inTitle,
                                  std::uint32_t inNumSubItems);

    ProgressItemP GetProgressItem() const { return mProgressItem; }

    // These take effect at the next update.
    void SetDisplayTitle(bool inDisplayTitle);
    void SetNumSubItems(std::uint32_t inNumSubItems);
    void IncreaseNumSubItems(std::uint32_t inCount);
    // How many sub-items the status counts as one. 0 asserts and is taken as 1.
    void SetNumSubItemsPerItem(std::uint32_t inNumSubItemsPerItem);

    // Updates the item for the first and the last sub-item, and about three times a second in between. A total of 0
    // asserts and shows no progress.
    void SubItemCompleted(std::uint32_t inCount);

    // Shows the item as complete. Its ProgressState stays as it is.
    void Cancel();

private:
    qelcore::UTF16String MakeStatus() const; // Needs mMutex.

    const ProgressItemP mProgressItem;

    std::mutex mMutex; // Guards the members below. Taken before the item's lock.
    bool mDisplayTitle = false;
    std::uint32_t mNumSubItems;
    std::uint32_t mNumSubItemsPerItem = 1;
    std::uint32_t mNumSubItemsCompleted = 0;
    qelcore::threads::TimePoint mLastUpdateTime;
};

} // namespace qelappsupport::utility

// The registry of the process's progress categories, and the one place where a user interface learns that categories
// and items come and go. Each such change is announced later, on the main thread: to the listeners, and then as a
// message on the container's station (ProgressMessages.h).
//
// Thread-safe. Listeners run with no lock held. The locks of the model are taken in the order container, category,
// item.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/ImmutableString.h>
#include <qelcore/utility/SharedFunctions.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qelappsupport::utility {

class MultiProgressItem;

class QEL_EXPORT ProgressCategoryContainer {
public:
    using ProgressCategoryMap = std::map<qelcore::UTF8String, ProgressCategoryP>;
    using ProgressCategories = std::vector<ProgressCategoryP>;

    // Listeners. A registrant keeps the pointer, and stops listening by emptying the function on the main thread.
    using ContainerChangedNotificationFxn = std::function<void(const ProgressCategoryP&)>;
    using CategoryChangedNotificationFxn = std::function<void(const ProgressCategoryP&, const ProgressItemP&)>;
    using SharedContainerChangedNotificationFxn = std::shared_ptr<ContainerChangedNotificationFxn>;
    using SharedCategoryChangedNotificationFxn = std::shared_ptr<CategoryChangedNotificationFxn>;

    // The container through which every change is announced. Never null, and never destroyed.
    static ProgressCategoryContainer* GetInstance();

    ProgressCategoryContainer();
    // Copying is not supported: this asserts and gives a new, empty container.
    ProgressCategoryContainer(const ProgressCategoryContainer&);
    ProgressCategoryContainer& operator=(const ProgressCategoryContainer&) = delete;
    ~ProgressCategoryContainer();

    qelcore::ImmutableString GetStationID() const { return mStationID; }

    // A MultiProgressItem over the items of the categories that are shown in the header bar.
    ProgressItemP GetOverallProgressItem() const;

    // Never null. The title matters only to a new category, which takes its ID as title if none is given.
    ProgressCategoryP GetOrCreateProgressCategory(const qelcore::UTF8String& inCategoryID,
                                                  const qelcore::UTF16String& inTitle);
    ProgressCategoryP GetOrCreateProgressCategory(const qelcore::UTF16String& inCategoryID,
                                                  const qelcore::UTF16String& inTitle);
    ProgressCategoryP GetOrCreateProgressCategory(const qelcore::UTF8String& inCategoryID,
                                                  const qelcore::UTF8String& inTitle);

    // Only the removal of a category given as an object is announced. One that is not here is ignored.
    void RemoveProgressCategory(const qelcore::UTF8String& inCategoryID);
    void RemoveProgressCategory(const qelcore::UTF16String& inCategoryID);
    void RemoveProgressCategory(const ProgressCategoryP& inProgressCategory);

    // In the byte order of their IDs.
    ProgressCategories GetProgressCategories() const;
    // Replaces all categories, announces nothing, and leaves the new ones as they are. Null ones are left out.
    void SetProgressCategories(const ProgressCategoryMap& inProgressCategories);

    // While this is set no category is removed, and present and new ones keep their items: see
    // ProgressCategory::PreventDeletingItems.
    void PreventDeletingEntries(bool inPrevent);

    // Each puts the question, or gives the order, to every category.
    bool HasDoneJobs() const;
    bool HasProgressRunning() const;
    bool HasWaitingJobs() const;
    bool HasPendingJobs() const;
    void RemoveDoneJobs();
    void RemoveWaitingJobs();

    // Each goes to the first category that has the item.
    void RemoveProgressItem(const ProgressItemP& inProgressItem);
    ProgressItemP GetProgressItemFromReferenceID(const qelcore::Guid& inReferenceID) const;

    // Adds listeners for categories, or for items, that are added and removed. Either of a pair may be null.
    void SetContainerChangedNotificationFxn(const SharedContainerChangedNotificationFxn& inAddedFxn,
                                            const SharedContainerChangedNotificationFxn& inRemovedFxn);
    void SetCategoryChangedNotificationFxn(const SharedCategoryChangedNotificationFxn& inAddedFxn,
                                           const SharedCategoryChangedNotificationFxn& inRemovedFxn);
    // Undoes one SetCategoryChangedNotificationFxn with the same pointers.
    void RemoveCategoryChangedNotificationFxn(const SharedCategoryChangedNotificationFxn& inAddedFxn,
                                              const SharedCategoryChangedNotificationFxn& inRemovedFxn);
    // Releases the listeners that have been emptied.
    void DeleteEmptyNotifications();

    // Each announces a change at once. Main thread only: elsewhere it asserts and leaves out the listeners.
    void OnNotifyProgressCategoryAdded(const ProgressCategoryP& inProgressCategory);
    void OnNotifyProgressCategoryRemoved(const ProgressCategoryP& inProgressCategory);
    void OnNotifyProgressItemAdded(const ProgressCategoryP& inProgressCategory, const ProgressItemP& inProgressItem);
    void OnNotifyProgressItemRemoved(const ProgressCategoryP& inProgressCategory, const ProgressItemP& inProgressItem);

    // The same, through GetInstance.
    static void NotifyProgressCategoryAdded(const ProgressCategoryP& inProgressCategory);
    static void NotifyProgressCategoryRemoved(const ProgressCategoryP& inProgressCategory);
    static void NotifyProgressItemAdded(const ProgressCategoryP& inProgressCategory,
                                        const ProgressItemP& inProgressItem);
    static void NotifyProgressItemRemoved(const ProgressCategoryP& inProgressCategory,
                                          const ProgressItemP& inProgressItem);

private:
    const qelcore::ImmutableString mStationID;
    const std::shared_ptr<MultiProgressItem> mOverallProgressItem;
    qelcore::utility::SharedFunctions<SharedContainerChangedNotificationFxn> mCategoryAddedNotificationFxns;
    qelcore::utility::SharedFunctions<SharedContainerChangedNotificationFxn> mCategoryRemovedNotificationFxns;
    qelcore::utility::SharedFunctions<SharedCategoryChangedNotificationFxn> mItemAddedNotificationFxns;
    qelcore::utility::SharedFunctions<SharedCategoryChangedNotificationFxn> mItemRemovedNotificationFxns;

    mutable std::mutex mMutex; // Guards the members below.
    bool mPreventDeletingEntries = false;
    ProgressCategoryMap mProgressCategories;
};

} // namespace qelappsupport::utility

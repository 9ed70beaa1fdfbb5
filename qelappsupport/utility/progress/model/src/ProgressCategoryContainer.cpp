/*
 * Holds the categories by ID and is the hub through which changes in them reach listeners. A
 * change posts a call to the main thread; there a static Notify method finds the single instance,
 * which updates the overall item where items are concerned, runs the registered callbacks and
 * posts a message to mStationID. Questions about jobs and their removal work on a copy of the
 * category list, so mMutex is free meanwhile. Where both locks are held, mMutex comes before that
 * of the category; taking them the other way round could deadlock.
 */
#include <qelappsupport/utility/progress/model/ProgressCategoryContainer.h>

#include <qelappsupport/utility/progress/model/MultiProgressItem.h>
#include <qelappsupport/utility/progress/model/ProgressMessages.h>
#include <qelappsupport/utility/progress/model/src/MainThreadCheck.h>
#include <qelcore/config/Localizer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/messaging/Station.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

// As in a category, announcements are posted under the lock, and what leaves is destroyed after its release.

namespace qelappsupport::utility {
namespace {

using qelcore::UTF16String;
using qelcore::UTF8String;
using qelcore::messaging::PostMessageToUIThread;
using qelcore::string::UTF16to8;
using qelcore::string::UTF8to16;
using qelcore::threads::AsyncCallFromMainThread;

constexpr int kTraceLevel = 7;
constexpr std::string_view kTraceCategory = "qelsupport.utility.progress";
constexpr std::string_view kOverallTitleKey = "$$$/qelappsupport/progress/OverallProgressTitle=Total Progress";

// Accepts null, which gives an empty title and a null address.
UTF8String DescribeForRemoval(const ProgressCategoryP& inCategory) {
    return fmt::format("title==\"{}\", inProgressCategory == {}", inCategory ? UTF16to8(inCategory->GetTitle()) : "",
                       fmt::ptr(inCategory.get()));
}

} // namespace

// A function-local static is created at first use, and concurrent first calls wait for that one
// construction.
ProgressCategoryContainer* ProgressCategoryContainer::GetInstance() {
    static qelcore::utility::Immortal<ProgressCategoryContainer> sInstance;
    return &*sInstance;
}

ProgressCategoryContainer::ProgressCategoryContainer()
    : mStationID(qelcore::messaging::RegisterUniqueStation()),
      mOverallProgressItem(std::make_shared<MultiProgressItem>(qelcore::config::Localize(kOverallTitleKey))) {}

// Delegates to the default constructor, so a copy gets a station and an overall item of its own,
// and none of the categories or callbacks.
ProgressCategoryContainer::ProgressCategoryContainer(const ProgressCategoryContainer&) : ProgressCategoryContainer() {
    QEL_ASSERT(false, "This method should never be used. It is a stub for serialization.");
}

ProgressCategoryContainer::~ProgressCategoryContainer() = default;

ProgressItemP ProgressCategoryContainer::GetOverallProgressItem() const {
    return mOverallProgressItem;
}

// Search and insertion share one lock, so two threads that ask for the same ID get the same
// category. An existing category keeps its title; inTitle matters only for a new one, and if it is
// empty the ID serves as the title.
ProgressCategoryP ProgressCategoryContainer::GetOrCreateProgressCategory(const UTF8String& inCategoryID,
                                                                         const UTF16String& inTitle) {
    const UTF16String title = inTitle.empty() ? UTF8to16(inCategoryID) : inTitle;

    std::unique_lock lock(mMutex);
    const auto found = mProgressCategories.find(inCategoryID);
    const bool isNew = found == mProgressCategories.end();
    ProgressCategoryP category = isNew ? std::make_shared<ProgressCategory>(inCategoryID, title) : found->second;
    if (isNew) {
        // Done before other threads can find the category, so that it starts under the setting in
        // force.
        category->PreventDeletingItems(mPreventDeletingEntries);
        mProgressCategories.emplace(inCategoryID, category);
        AsyncCallFromMainThread([category] { NotifyProgressCategoryAdded(category); });
    }
    lock.unlock();

    // Traces the requested title, which may differ from that of a category that was found.
    QEL_TRACE(kTraceLevel, kTraceCategory,
              fmt::format("GetOrCreateProgressCategory(): categoryID == \"{}\", title==\"{}\", progressCategory == {}, "
                          "created: {:d}\n",
                          inCategoryID, UTF16to8(title), fmt::ptr(category.get()), isNew));
    return category;
}

ProgressCategoryP ProgressCategoryContainer::GetOrCreateProgressCategory(const UTF16String& inCategoryID,
                                                                         const UTF16String& inTitle) {
    return GetOrCreateProgressCategory(UTF16to8(inCategoryID), inTitle);
}

// The ID goes to UTF-16 here and back to UTF-8 in the overload above, so this call too ends in the
// first overload.
ProgressCategoryP ProgressCategoryContainer::GetOrCreateProgressCategory(const UTF8String& inCategoryID,
                                                                         const UTF8String& inTitle) {
    return GetOrCreateProgressCategory(UTF8to16(inCategoryID), UTF8to16(inTitle));
}

// Drops the category without an announcement, unlike the overload that takes the category itself.
// An unknown ID changes nothing.
void ProgressCategoryContainer::RemoveProgressCategory(const UTF8String& inCategoryID) {
    QEL_TRACE(kTraceLevel, kTraceCategory,
              fmt::format("RemoveProgressCategory(): categoryID == \"{}\"\n", inCategoryID));
    ProgressCategoryMap::node_type removed;
    const std::lock_guard lock(mMutex);
    if (!mPreventDeletingEntries) {
        removed = mProgressCategories.extract(inCategoryID);
    }
}

void ProgressCategoryContainer::RemoveProgressCategory(const UTF16String& inCategoryID) {
    RemoveProgressCategory(UTF16to8(inCategoryID));
}

// Searches by pointer, so a different category that now uses the same ID is left alone. While
// deletion is prevented it returns without a trace.
void ProgressCategoryContainer::RemoveProgressCategory(const ProgressCategoryP& inProgressCategory) {
    ProgressCategoryMap::node_type removed;
    {
        const std::lock_guard lock(mMutex);
        if (mPreventDeletingEntries) {
            return;
        }
        const auto found =
            std::ranges::find(mProgressCategories, inProgressCategory, &ProgressCategoryMap::value_type::second);
        if (found != mProgressCategories.end()) {
            removed = mProgressCategories.extract(found);
            AsyncCallFromMainThread([inProgressCategory] { NotifyProgressCategoryRemoved(inProgressCategory); });
        }
    }
    // The extracted node still owns its key, so the ID can be read after the entry has left the
    // map.
    QEL_TRACE(kTraceLevel, kTraceCategory,
              fmt::format("RemoveProgressCategory(): {} {}\n",
                          removed ? fmt::format("categoryID == \"{}\",", removed.key())
                                  : "failed to find and remove category.",
                          DescribeForRemoval(inProgressCategory)));
}

// The copy keeps its categories alive and lets callers work on them without mMutex. A category
// that is added meanwhile is not in it.
ProgressCategoryContainer::ProgressCategories ProgressCategoryContainer::GetProgressCategories() const {
    const std::lock_guard lock(mMutex);
    ProgressCategories categories;
    categories.reserve(mProgressCategories.size());
    for (const auto& [id, category] : mProgressCategories) {
        categories.push_back(category);
    }
    return categories;
}

// Replaces the whole map without announcing what came or went.
void ProgressCategoryContainer::SetProgressCategories(const ProgressCategoryMap& inProgressCategories) {
    ProgressCategoryMap replaced = inProgressCategories;
    // Other methods dereference the values of the map unchecked, so null must not get in.
    std::erase_if(replaced, [](const auto& inEntry) { return !inEntry.second; });
    const std::lock_guard lock(mMutex);
    mProgressCategories.swap(replaced);
}

// Setting the flag and passing it on share one lock: a category created at the same time is either
// in the map already or picks up the new value in GetOrCreateProgressCategory.
void ProgressCategoryContainer::PreventDeletingEntries(bool inPrevent) {
    const std::lock_guard lock(mMutex);
    mPreventDeletingEntries = inPrevent;
    for (const auto& [id, category] : mProgressCategories) {
        category->PreventDeletingItems(inPrevent);
    }
}

bool ProgressCategoryContainer::HasDoneJobs() const {
    // The categories take their own locks one after another, so the answer does not describe a
    // single moment.
    return std::ranges::any_of(GetProgressCategories(), &ProgressCategory::HasDoneJobs);
}

bool ProgressCategoryContainer::HasProgressRunning() const {
    return std::ranges::any_of(GetProgressCategories(), &ProgressCategory::IsProgressRunning);
}

bool ProgressCategoryContainer::HasWaitingJobs() const {
    return std::ranges::any_of(GetProgressCategories(), &ProgressCategory::HasWaitingJobs);
}

bool ProgressCategoryContainer::HasPendingJobs() const {
    return std::ranges::any_of(GetProgressCategories(), &ProgressCategory::HasPendingJobs);
}

void ProgressCategoryContainer::RemoveDoneJobs() {
    std::ranges::for_each(GetProgressCategories(), &ProgressCategory::RemoveDoneJobs);
}

// The categories post the cancellation of the items they remove to the main thread, so it may
// still be outstanding when this returns.
void ProgressCategoryContainer::RemoveWaitingJobs() {
    std::ranges::for_each(GetProgressCategories(), &ProgressCategory::RemoveWaitingJobs);
}

void ProgressCategoryContainer::RemoveProgressItem(const ProgressItemP& inProgressItem) {
    for (const ProgressCategoryP& category : GetProgressCategories()) {
        // Asked first because a category asserts when told to remove an item that it does not
        // hold.
        if (category->HasProgressItem(inProgressItem)) {
            category->RemoveProgressItem(inProgressItem);
            return;
        }
    }
}

// If several categories use the same reference ID, the first one in map order wins.
ProgressItemP ProgressCategoryContainer::GetProgressItemFromReferenceID(const qelcore::Guid& inReferenceID) const {
    for (const ProgressCategoryP& category : GetProgressCategories()) {
        if (ProgressItemP item = category->GetProgressItemFromReferenceID(inReferenceID)) {
            return item;
        }
    }
    return nullptr;
}

// Adds to the callbacks registered earlier rather than replacing them.
void ProgressCategoryContainer::SetContainerChangedNotificationFxn(
    const SharedContainerChangedNotificationFxn& inAddedFxn,
    const SharedContainerChangedNotificationFxn& inRemovedFxn) {
    mCategoryAddedNotificationFxns.Add(inAddedFxn);
    mCategoryRemovedNotificationFxns.Add(inRemovedFxn);
}

void ProgressCategoryContainer::SetCategoryChangedNotificationFxn(
    const SharedCategoryChangedNotificationFxn& inAddedFxn, const SharedCategoryChangedNotificationFxn& inRemovedFxn) {
    mItemAddedNotificationFxns.Add(inAddedFxn);
    mItemRemovedNotificationFxns.Add(inRemovedFxn);
}

void ProgressCategoryContainer::RemoveCategoryChangedNotificationFxn(
    const SharedCategoryChangedNotificationFxn& inAddedFxn, const SharedCategoryChangedNotificationFxn& inRemovedFxn) {
    mItemAddedNotificationFxns.Remove(inAddedFxn);
    mItemRemovedNotificationFxns.Remove(inRemovedFxn);
}

void ProgressCategoryContainer::DeleteEmptyNotifications() {
    mCategoryAddedNotificationFxns.Prune();
    mCategoryRemovedNotificationFxns.Prune();
    mItemAddedNotificationFxns.Prune();
    mItemRemovedNotificationFxns.Prune();
}

// The callbacks run on the main thread alone: elsewhere the check asserts and they are skipped.
// The message is posted in either case, after the callbacks.
void ProgressCategoryContainer::OnNotifyProgressCategoryAdded(const ProgressCategoryP& inProgressCategory) {
    if (CheckMainThread("ProgressCategoryContainer::OnNotifyProgressCategoryAdded")) {
        mCategoryAddedNotificationFxns.Call(inProgressCategory);
    }
    PostMessageToUIThread(mStationID, ProgressCategoryAddedMessage(inProgressCategory));
}

void ProgressCategoryContainer::OnNotifyProgressCategoryRemoved(const ProgressCategoryP& inProgressCategory) {
    if (CheckMainThread("ProgressCategoryContainer::OnNotifyProgressCategoryRemoved")) {
        mCategoryRemovedNotificationFxns.Call(inProgressCategory);
    }
    PostMessageToUIThread(mStationID, ProgressCategoryRemovedMessage(inProgressCategory));
}

void ProgressCategoryContainer::OnNotifyProgressItemAdded(const ProgressCategoryP& inProgressCategory,
                                                          const ProgressItemP& inProgressItem) {
    // The flag is read on delivery, so its present value counts, not the one from when the item
    // was added. The overall item comes first so that the callbacks find it up to date; it ignores
    // an item that has completed by now.
    if (inProgressCategory && inProgressCategory->GetShowInHeaderBar()) {
        mOverallProgressItem->AddProgressItem(inProgressItem);
    }
    if (CheckMainThread("ProgressCategoryContainer::OnNotifyProgressItemAdded")) {
        mItemAddedNotificationFxns.Call(inProgressCategory, inProgressItem);
    }
    PostMessageToUIThread(mStationID, ProgressItemAddedMessage(inProgressCategory, inProgressItem));
}

void ProgressCategoryContainer::OnNotifyProgressItemRemoved(const ProgressCategoryP& inProgressCategory,
                                                            const ProgressItemP& inProgressItem) {
    // Does not depend on GetShowInHeaderBar, since that may have changed after the item was added.
    // If the overall item does not hold this item, nothing happens.
    mOverallProgressItem->RemoveProgressItem(inProgressItem);
    if (CheckMainThread("ProgressCategoryContainer::OnNotifyProgressItemRemoved")) {
        mItemRemovedNotificationFxns.Call(inProgressCategory, inProgressItem);
    }
    PostMessageToUIThread(mStationID, ProgressItemRemovedMessage(inProgressCategory, inProgressItem));
}

void ProgressCategoryContainer::NotifyProgressCategoryAdded(const ProgressCategoryP& inProgressCategory) {
    GetInstance()->OnNotifyProgressCategoryAdded(inProgressCategory);
}

void ProgressCategoryContainer::NotifyProgressCategoryRemoved(const ProgressCategoryP& inProgressCategory) {
    GetInstance()->OnNotifyProgressCategoryRemoved(inProgressCategory);
}

// Static, so that a category can report without a pointer to its container. One that has already
// been taken out of the map still reports here.
void ProgressCategoryContainer::NotifyProgressItemAdded(const ProgressCategoryP& inProgressCategory,
                                                        const ProgressItemP& inProgressItem) {
    GetInstance()->OnNotifyProgressItemAdded(inProgressCategory, inProgressItem);
}

void ProgressCategoryContainer::NotifyProgressItemRemoved(const ProgressCategoryP& inProgressCategory,
                                                          const ProgressItemP& inProgressItem) {
    GetInstance()->OnNotifyProgressItemRemoved(inProgressCategory, inProgressItem);
}

} // namespace qelappsupport::utility

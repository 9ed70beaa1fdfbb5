/*
 * Counts the finished parts of a job that several threads may share, and shows the count on one
 * ProgressItem as a fraction of 1 with a text. Completions add up under mMutex, but one reaches
 * the item only if the count is 1 or the total, or if the last update is more than kUpdateInterval
 * ago. The item is updated with mMutex held, so locks are taken in the order of this object and
 * then the item.
 */
#include <qelappsupport/utility/progress/model/UniformCollectionProgressItem.h>

#include <qelappsupport/utility/progress/model/LocalizeWithArguments.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelcore/debug/Assert.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

namespace qelappsupport::utility {
namespace {

using qelcore::UTF16String;

constexpr std::chrono::milliseconds kUpdateInterval{333};

constexpr std::string_view kStatusKey =
    "$$$/qelappsupport/utility/progress/UniformCollectionProgressItem/Status=@0 of @1";
constexpr std::string_view kCompleteKey =
    "$$$/qelappsupport/utility/progress/UniformCollectionProgressItem/Complete=Complete (@0 of @1)";
constexpr std::string_view kStatusWithTitleKey =
    "$$$/qelappsupport/utility/progress/UniformCollectionProgressItem/StatusWithTitle=@0: @1 of @2";
constexpr std::string_view kCompleteWithTitleKey =
    "$$$/qelappsupport/utility/progress/UniformCollectionProgressItem/CompleteWithTitle=@0: Complete (@1 of @2)";

UTF16String ToText(std::uint32_t inNumber) {
    return qelcore::string::AsciiToUTF16(std::to_string(inNumber));
}

} // namespace

UniformCollectionProgressItem::UniformCollectionProgressItem(const ProgressCategoryP& inProgressCategory,
                                                             const UTF16String& inTitle, std::uint32_t inNumSubItems)
    : mProgressItem(std::make_shared<ProgressItem>(inTitle, qelcore::Guid::CreateUnique())),
      mNumSubItems(inNumSubItems),
      mLastUpdateTime(qelcore::threads::Now()) {
    // The category is optional. Without one the item still counts but is listed nowhere.
    if (inProgressCategory) {
        inProgressCategory->AddProgressItem(mProgressItem);
    }
}

void UniformCollectionProgressItem::SetDisplayTitle(bool inDisplayTitle) {
    const std::lock_guard lock(mMutex);
    mDisplayTitle = inDisplayTitle;
}

void UniformCollectionProgressItem::SetNumSubItems(std::uint32_t inNumSubItems) {
    const std::lock_guard lock(mMutex);
    mNumSubItems = inNumSubItems;
}

// Changes only the total. The item shows it with the next update that SubItemCompleted lets
// through.
void UniformCollectionProgressItem::IncreaseNumSubItems(std::uint32_t inCount) {
    const std::lock_guard lock(mMutex);
    mNumSubItems += inCount;
}

void UniformCollectionProgressItem::SetNumSubItemsPerItem(std::uint32_t inNumSubItemsPerItem) {
    QEL_ASSERT(inNumSubItemsPerItem > 0);
    const std::lock_guard lock(mMutex);
    // MakeStatus divides by this, so zero is raised to 1 even where the assertion lets the program
    // go on.
    mNumSubItemsPerItem = std::max(inNumSubItemsPerItem, 1U);
}

void UniformCollectionProgressItem::SubItemCompleted(std::uint32_t inCount) {
    // The item is updated under the lock, so that a slow thread cannot undo the update that completed it.
    std::unique_lock lock(mMutex);
    const std::uint32_t completed = mNumSubItemsCompleted += inCount;
    const std::uint32_t numSubItems = mNumSubItems;
    const qelcore::threads::TimePoint now = qelcore::threads::Now();
    // With ten parts finished two at a time, 2 may be held back but 10 goes through, so the
    // completed text is not lost to the interval. Counts held back are still in the sum for the
    // next update.
    if (completed != 1 && completed != numSubItems && now - mLastUpdateTime <= kUpdateInterval) {
        return;
    }
    // With a total of zero the fraction is 0, and the assertion follows once the lock is released.
    const float fraction = numSubItems > 0 ? static_cast<float>(completed) / static_cast<float>(numSubItems) : 0;
    mProgressItem->SetProgress(fraction, 1, MakeStatus(), {});
    mLastUpdateTime = now;
    lock.unlock();

    QEL_ASSERT(numSubItems > 0);
}

// Moves the item to its maximum to end the display, with the plain status text instead of the
// completed one. The count itself is left alone.
void UniformCollectionProgressItem::Cancel() {
    const std::lock_guard lock(mMutex);
    const UTF16String total = ToText(mNumSubItems);
    mProgressItem->SetProgress(1, 1, LocalizeWithArguments(kStatusKey, total, total), {});
}

// Call with mMutex held. Completion is judged by the raw counts, while the text shows whole items,
// rounded down: at three parts per item, 7 of 12 reads "2 of 4".
UTF16String UniformCollectionProgressItem::MakeStatus() const {
    const bool isComplete = mNumSubItemsCompleted == mNumSubItems;
    const UTF16String completed = ToText(mNumSubItemsCompleted / mNumSubItemsPerItem);
    const UTF16String total = ToText(mNumSubItems / mNumSubItemsPerItem);
    if (mDisplayTitle) {
        return LocalizeWithArguments(isComplete ? kCompleteWithTitleKey : kStatusWithTitleKey,
                                     mProgressItem->GetTitle(), completed, total);
    }
    return LocalizeWithArguments(isComplete ? kCompleteKey : kStatusKey, completed, total);
}

} // namespace qelappsupport::utility

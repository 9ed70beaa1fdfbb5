// An item that sums up other items, and follows them as they announce changes.
//
// With one sub-item it mirrors that item, title and all. With several, its maximum is the number of those that have a
// maximum or have ended, and its value the sum of their completed fractions. Once that is complete, failed or cancelled
// it lets go of all sub-items and keeps its last state. It can be cancelled if a sub-item can, and then cancels them
// all.
//
// Thread-safe. It keeps its sub-items alive; they do not keep it alive.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qelappsupport::utility {

class QEL_EXPORT MultiProgressItem : public ProgressItem {
public:
    MultiProgressItem();
    explicit MultiProgressItem(const qelcore::UTF8String& inTitle);
    explicit MultiProgressItem(const qelcore::UTF16String& inTitle);
    ~MultiProgressItem() override;

    // Items that are null, complete, cancelled or here already are skipped.
    void AddProgressItem(const ProgressItemP& inProgressItem);
    void AddProgressItems(const std::vector<ProgressItemP>& inProgressItems);

    // Items that are not here are skipped.
    void RemoveProgressItem(const ProgressItemP& inProgressItem);
    void RemoveProgressItems(const std::vector<ProgressItemP>& inProgressItems);

    // Lets go of the sub-items and of the cancel callback. The state stays, and nothing is announced.
    void ResetProgressItems();

    // Computes the state anew and announces a value change.
    void UpdateProgress();
    void OnSubProgressChanged(const ProgressItemP& inProgressItem, const qelcore::UTF16String& inStatusMessage);

    // Cancels every sub-item, and returns whether any agreed. Main thread only.
    bool OnProgressCanceled(const ProgressItemP& inProgressItem);

    // Also true without sub-items.
    bool IsCompleteOrCancelled() const override;

private:
    struct Round;

    // What a round leaves behind. Destroy it outside the lock: it may own objects that call back as they die.
    using Leftovers = std::pair<std::unique_ptr<Round>, ProgressItemCancelationNotificationFxn>;

    // These need mRoundMutex.
    bool Adopt(const ProgressItemP& inProgressItem);
    Leftovers EndRound();
    ProgressItemState ComputeState() const;

    // UpdateProgress, unless the round has ended meanwhile and its last state is to stay.
    void UpdateRound();
    void Update(std::unique_lock<std::mutex> inLock);

    mutable std::mutex mRoundMutex; // Guards mRound and its content. Taken before the state lock of any item.
    std::unique_ptr<Round> mRound;  // Null between rounds.
};

} // namespace qelappsupport::utility

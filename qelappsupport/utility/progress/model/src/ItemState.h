// What the values of an item's state say about its job.
#pragma once

#include <qelappsupport/utility/progress/model/ProgressItem.h>

namespace qelappsupport::utility {

inline bool HasReachedMaximum(const ProgressItem::ProgressItemState& inState) {
    return inState.mMaxValue > 0 && inState.mValue == inState.mMaxValue;
}

inline bool WasAborted(const ProgressItem::ProgressItemState& inState) {
    return inState.mProgressState == ProgressState::kFailed || inState.mProgressState == ProgressState::kCancelled;
}

inline bool HasEnded(const ProgressItem::ProgressItemState& inState) {
    return HasReachedMaximum(inState) || WasAborted(inState);
}

} // namespace qelappsupport::utility

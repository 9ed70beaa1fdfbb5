// The names that a header needs in order to hold or pass on parts of the progress model.
#pragma once

#include <cstdint>
#include <memory>

namespace qelappsupport::utility {

class ProgressCategory;
class ProgressItem;

using ProgressCategoryP = std::shared_ptr<ProgressCategory>;
using ProgressItemP = std::shared_ptr<ProgressItem>;

// Any state may follow any other. Scripts see these numbers.
enum class ProgressState : std::uint32_t {
    kNormal = 0, // Running, or not yet started.
    kPaused = 1,
    kResumed = 2, // Running again after a pause.
    kWaiting = 3, // Queued.
    kFailed = 4,  // Ended without success; counts as complete.
    kCancelled = 5,
};

} // namespace qelappsupport::utility

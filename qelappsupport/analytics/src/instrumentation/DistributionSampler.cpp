/*
 * Computes the average and quantiles of a set of samples, and sees to it that registered samplers
 * are flushed before the application quits. Registration goes through one process-wide set of
 * pointers that it does not own; its mutex is held for the whole flush, so the set cannot change
 * while it is walked. The computation uses none of that state and reads the samples through a
 * function that maps an index to the sample at that rank.
 */
#include <qelappsupport/analytics/DistributionSampler.h>

#include <qelcore/appstatemanager/StateListenerRegistrar.h>
#include <qelcore/utility/Immortal.h>

#include <set>

namespace qelappsupport::analytics {
namespace {

using qelcore::appstatemanager::AppState;
using qelcore::appstatemanager::StateListenerRegistrar;

struct Registry {
    std::mutex mFlushablesMutex; // Guards mFlushables, and is held while they are flushed.
    std::set<DistributionSamplerFlushable*> mFlushables;
};

// Immortal, so that a sampler destroyed late during exit can still unregister.
Registry& GetRegistry() {
    static qelcore::utility::Immortal<Registry> sRegistry;
    return *sRegistry;
}

void FlushAllBeforeQuitting(AppState inState) {
    if (inState == AppState::kPrepareToQuit) {
        const std::lock_guard lock(GetRegistry().mFlushablesMutex);
        for (DistributionSamplerFlushable* const flushable : GetRegistry().mFlushables) {
            // Must not register or unregister a sampler on this thread, which already holds the
            // mutex; std::mutex cannot be locked twice.
            flushable->Flush(true);
        }
    }
}

const StateListenerRegistrar sRegistrar("qelappsupport::analytics::distributionsampler", FlushAllBeforeQuitting);

// The number of gaps between the points. Single precision is part of the rule: it makes 1 / 0.1f exactly 10.
std::uint64_t CountSteps(QuantilesIncrement inIncrement) {
    constexpr QuantilesIncrement kSmallestUsable = 1e-6f;
    // Rules out zero, negatives and NaN, whose quotient could not be converted to an integer. Such
    // an increment counts as one step, which leaves just the smallest and the largest sample.
    const bool isUsable = inIncrement >= kSmallestUsable && inIncrement <= 1.0f; // false for NaN
    return isUsable ? static_cast<std::uint64_t>(1.0f / inIncrement) : 1;
}

// The value at a position among the sorted samples, given in hundredths of an index.
double Interpolate(const std::function<double(std::size_t)>& inSorted, std::uint64_t inPosition) {
    // Position 225 is index 2 and 25 hundredths of the way on to index 3.
    const std::uint64_t index = inPosition / 100;
    const std::uint64_t hundredths = inPosition % 100;
    const double below = inSorted(index);
    // The next sample is read only if needed: with a single sample the position is 0, and index 1
    // would be past the end.
    const double above = hundredths == 0 ? below : inSorted(index + 1);
    // Equal neighbours are returned as they are, which also keeps two equal infinities from giving
    // NaN.
    return above == below ? below : below + (above - below) * static_cast<double>(hundredths) / 100.0;
}

} // namespace

Quantiles detail::Summarize(const std::function<double(std::size_t)>& inSorted, std::uint32_t inCount,
                            std::uint32_t inBufferLength, QuantilesIncrement inIncrement) {
    QEL_ASSERT(inIncrement >= kMinQuantilesIncrement && inIncrement <= kMaxQuantilesIncrement);

    Quantiles summary{.mTotalSamples = inCount, .mSampleBufferLength = inBufferLength};
    // What follows needs at least one sample: it divides by the count and subtracts 1 from it.
    if (inCount == 0) {
        return summary;
    }

    double sum = 0;
    for (std::uint32_t index = 0; index < inCount; ++index) {
        sum += inSorted(index);
    }
    summary.mAverageValue = sum / inCount;

    const std::uint32_t last = inCount - 1;
    const std::uint64_t steps = CountSteps(inIncrement);
    summary.mQuantiles.reserve(steps + 1);
    summary.mQuantiles.push_back({0.0f, inSorted(0)});
    for (std::uint64_t step = 1; step < steps; ++step) {
        const std::uint64_t percent = step * static_cast<std::uint64_t>(inIncrement * 100.0f); // always below 100
        // For ten samples and an increment of 0.25f, step 1 asks for position 25 * 9 = 225.
        summary.mQuantiles.push_back({static_cast<float>(step) * inIncrement, Interpolate(inSorted, percent * last)});
    }
    // The largest sample closes the list even if the increment does not divide 1 evenly: 0.3f
    // gives the points 0, 0.3, 0.6 and 1.
    summary.mQuantiles.push_back({1.0f, inSorted(last)});
    return summary;
}

DistributionSamplerFlushable::~DistributionSamplerFlushable() {
    Unregister();
}

void DistributionSamplerFlushable::Register() {
    if (mFlushable) {
        const std::lock_guard lock(GetRegistry().mFlushablesMutex);
        GetRegistry().mFlushables.insert(this);
    }
}

// Erasing an absent pointer does nothing, so this may be called before the destructor calls it
// again.
void DistributionSamplerFlushable::Unregister() {
    if (mFlushable) {
        const std::lock_guard lock(GetRegistry().mFlushablesMutex);
        GetRegistry().mFlushables.erase(this);
    }
}

} // namespace qelappsupport::analytics

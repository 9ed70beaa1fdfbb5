// Summarises the values of one measured quantity as quantiles and a mean, so that one event can stand for thousands of
// measurements:
//
//     using Sampler = DistributionSampler<double, 1000>;
//     Sampler frameTimes(LogQuantilesWithZRM<Sampler>(MakeFrameEvent, "frame-time-ms", 0.05f, true));
//     frameTimes.AddSample(16.4);
//
// A sampler hands itself to its flush function when it fills, when it is asked to, when the application prepares to
// quit and when it is destroyed.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelcore/Export.h>
#include <qelcore/config/TopLevel.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/string/String.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qelappsupport::analytics {

// The distance between two quantile points. Values are interpolated at its whole number of hundredths.
using QuantilesIncrement = float;
inline constexpr QuantilesIncrement kMinQuantilesIncrement = 0.01f;
inline constexpr QuantilesIncrement kMaxQuantilesIncrement = 0.25f;

enum class DistributionSamplerResult {
    kAdded,      // Stored, and there is room for more.
    kFilled,     // Stored in the last free slot; the flush function has run.
    kOverflowed, // Dropped: the sampler is full.
};

struct Quantile {
    float mPoint = 0;
    double mValue = 0;

    bool operator==(const Quantile&) const = default;
};

struct Quantiles {
    std::vector<Quantile> mQuantiles; // Ascending from point 0 to point 1; none if there were no samples.
    std::uint32_t mTotalSamples = 0;
    std::uint32_t mSampleBufferLength = 0;
    double mAverageValue = 0;

    bool operator==(const Quantiles&) const = default;
};

namespace detail {
// inSorted gives the sample at each index below inCount, in ascending order.
QEL_EXPORT Quantiles Summarize(const std::function<double(std::size_t)>& inSorted, std::uint32_t inCount,
                               std::uint32_t inBufferLength, QuantilesIncrement inIncrement);
} // namespace detail

// What is flushed when the application state becomes PrepareToQuit.
class QEL_EXPORT DistributionSamplerFlushable {
public:
    DistributionSamplerFlushable(const DistributionSamplerFlushable&) = delete;
    DistributionSamplerFlushable& operator=(const DistributionSamplerFlushable&) = delete;
    virtual ~DistributionSamplerFlushable();

    virtual void Flush(bool inOnlyIfNotEmpty) = 0;

protected:
    explicit DistributionSamplerFlushable(bool inFlushable) : mFlushable(inFlushable) {}

    // The last step of the most derived constructor and the first of its destructor, so that another thread only ever
    // flushes a whole object. Both wait while the registered objects are being flushed, and do nothing unless
    // mFlushable is set.
    void Register();
    void Unregister();

    const bool mFlushable;
};

// Thread-safe. The flush function runs under the sampler's lock, on the thread that causes the flush: it may call this
// sampler, but must not wait for another thread that does, nor create or destroy a sampler. Its exceptions reach the
// caller, except that the destructor reports them.
template <typename SAMPLE_TYPE, unsigned int MAX_SAMPLES>
class DistributionSampler final : public DistributionSamplerFlushable {
    static_assert(std::is_arithmetic_v<SAMPLE_TYPE> && MAX_SAMPLES > 0);

public:
    using FlushFunction = std::function<void(DistributionSampler&)>;

    explicit DistributionSampler(FlushFunction inFlushFunction = {})
        : DistributionSamplerFlushable(true), mFlushFunction(std::move(inFlushFunction)) {
        Register();
    }

    ~DistributionSampler() override {
        Unregister();
        qelcore::config::ExecuteTopLevelFunction([this] { Flush(true); });
    }

    // Does not allocate. Never empties the sampler: a full one stays full unless its flush function resets it.
    // The sample must not be NaN, which has no place in an order.
    DistributionSamplerResult AddSample(SAMPLE_TYPE inSample) {
        const std::lock_guard lock(mMutex);
        if (mNumSamples == MAX_SAMPLES) {
            return DistributionSamplerResult::kOverflowed;
        }
        mSamples[mNumSamples++] = inSample;
        if (mNumSamples < MAX_SAMPLES) {
            return DistributionSamplerResult::kAdded;
        }
        CallFlushFunction();
        return DistributionSamplerResult::kFilled;
    }

    // Keeps the samples. An increment outside kMinQuantilesIncrement to kMaxQuantilesIncrement asserts; it is then used
    // if it can be, and otherwise gives only the points 0 and 1.
    Quantiles GetQuantiles(const QuantilesIncrement inIncrement) {
        const std::lock_guard lock(mMutex);
        std::sort(mSamples.begin(), mSamples.begin() + mNumSamples);
        return detail::Summarize([this](std::size_t inIndex) { return static_cast<double>(mSamples[inIndex]); },
                                 mNumSamples, MAX_SAMPLES, inIncrement);
    }

    // Calls the flush function, then empties the sampler.
    void Flush(bool inOnlyIfNotEmpty) override {
        const std::lock_guard lock(mMutex);
        if (mNumSamples != 0 || !inOnlyIfNotEmpty) {
            CallFlushFunction();
            mNumSamples = 0;
        }
    }

    // Empties the sampler without a flush.
    void Reset() {
        const std::lock_guard lock(mMutex);
        mNumSamples = 0;
    }

private:
    void CallFlushFunction() {
        if (mFlushFunction) {
            mFlushFunction(*this);
        }
    }

    const FlushFunction mFlushFunction;

    std::recursive_mutex mMutex; // Guards the samples and their number. Taken after the registry's lock.
    std::uint32_t mNumSamples = 0;
    std::array<SAMPLE_TYPE, MAX_SAMPLES> mSamples{};
};

// An object with the members "average_value", "quantile_points", "quantile_values", "sample_buffer_length" and
// "total_samples". Finite numbers read back exactly.
QEL_EXPORT qelcore::UTF8String ConvertQuantilesToJSONString(const Quantiles& inQuantiles);

// Gives all zeros for a text that is no JSON and, after an assertion, for lists of different lengths. A missing member
// asserts and reads as zero or empty. A root or a member of the wrong type throws boost::bad_any_cast.
QEL_EXPORT Quantiles ConvertJSONStringToQuantiles(const qelcore::UTF8String& inJSON);

// Adds "qel.distribution_sampler_quantiles_json" and "content.type".
QEL_EXPORT void AddQuantilesToZRMEvent(const Quantiles& inQuantiles, ZRMEvent& ioEvent);

// Makes a new event that has neither of those two fields nor "event.value".
using ZRMEventFactory = std::function<ZRMEvent()>;

// Logs an event from the factory with the value and the quantiles. An empty factory throws std::bad_function_call.
QEL_EXPORT void LogQuantilesWithZRMEvent(const Quantiles& inQuantiles, const ZRMEventFactory& inZRMEventFactory,
                                         const std::string& inEventValue);

// The usual flush function: logs the sampler's quantiles as one event and, if asked to, empties the sampler.
template <typename SAMPLER>
class LogQuantilesWithZRM {
public:
    LogQuantilesWithZRM(ZRMEventFactory inZRMEventFactory, std::string inEventValue, QuantilesIncrement inIncrement,
                        bool inResetSamples)
        : mZRMEventFactory(std::move(inZRMEventFactory)),
          mEventValue(std::move(inEventValue)),
          mIncrement(inIncrement),
          mResetSamples(inResetSamples) {
        QEL_ASSERT(mZRMEventFactory);
        QEL_ASSERT(!mEventValue.empty());
    }

    void operator()(SAMPLER& ioSampler) const {
        LogQuantilesWithZRMEvent(ioSampler.GetQuantiles(mIncrement), mZRMEventFactory, mEventValue);
        if (mResetSamples) {
            ioSampler.Reset();
        }
    }

private:
    ZRMEventFactory mZRMEventFactory;
    std::string mEventValue;
    QuantilesIncrement mIncrement;
    bool mResetSamples;
};

} // namespace qelappsupport::analytics

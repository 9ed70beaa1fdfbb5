// Self-tests of the distribution sampler, its JSON and its logging. The library's dictionary routes their events
// locally.

#include <qelappsupport/analytics/DistributionSampler.h>
#include <qelappsupport/unittests/src/SamplerDataSets.h>
#include <utest/TestBase.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

// Macros, so that a failure shows which summary and which numbers were meant.
#define ASSERT_QUANTILE(summary, index, point, value)                                                                  \
    ASSERT_TRUE(summary.mQuantiles[index].mPoint == point);                                                            \
    ASSERT_TRUE(EpsilonTest(summary.mQuantiles[index].mValue, value))

// Expects a constant kMaxSamples where it is used. The numbers follow from 1 to 10: the average is
// 55 / 10, and an increment of 0.2 gives six points. A quantile is interpolated at point * (count
// - 1) in the sorted samples: 0.2 * 9 = 1.8, which lies between 2 and 3 and gives 2.8.
#define ASSERT_SUMMARY_OF_SAMPLE_ARRAY(summary)                                                                        \
    ASSERT_TRUE(summary.mTotalSamples == sampleArray.size());                                                          \
    ASSERT_TRUE(summary.mSampleBufferLength == kMaxSamples);                                                           \
    ASSERT_TRUE(summary.mAverageValue == 5.5f);                                                                        \
    ASSERT_TRUE(summary.mQuantiles.size() == 6);                                                                       \
    ASSERT_QUANTILE(summary, 0, 0.0f, 1);                                                                              \
    ASSERT_QUANTILE(summary, 1, 0.2f, 2.8);                                                                            \
    ASSERT_QUANTILE(summary, 2, 0.4f, 4.6);                                                                            \
    ASSERT_QUANTILE(summary, 3, 0.6f, 6.4);                                                                            \
    ASSERT_QUANTILE(summary, 4, 0.8f, 8.2);                                                                            \
    ASSERT_QUANTILE(summary, 5, 1.0f, 10)

namespace qelappsupport::analytics::unittests {
namespace {

// In falling order, so the quantiles come out right just when the sampler does not rely on sorted
// input.
constexpr std::array<unsigned int, 10> sampleArray = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// 9 once, 8 twice, and so on to 0 ten times.
constexpr unsigned int kPatternLength = 55;

// The tolerance is absolute near zero and relative elsewhere.
bool EpsilonTest(double inA, double inB) {
    // Up to a magnitude of 1 the absolute limit decides; above it the relative one is wider, for
    // example 0.001 at 1000.
    const double difference = std::abs(inA - inB);
    return difference <= 1e-6 || difference < 1e-6 * std::max(std::abs(inA), std::abs(inB));
}

ZRMEvent MakeSamplerTestEvent() {
    return {"OPERATIONAL", "Debug", "aggregate", "distribution-sampler-test"};
}

// The cases with samples that can be checked by hand. The members have no prefix, because a failure shows their names.
template <unsigned int kMaxSamples>
class SmallSamplerCase {
public:
    using Sampler = DistributionSampler<unsigned int, kMaxSamples>;

    void TestSampler() {
        // Capture() keeps the samples, so the buffer is still full after the flush and the next
        // sample overflows.
        Sampler sampler(Capture(0.25f));
        // A fatal check returns just from the function it is in. The wrapper makes this test stop
        // as well when a helper has failed.
        ASSERT_NO_FATAL_FAILURE(FillWithPattern(sampler));
        ASSERT_TRUE(quantiles.mTotalSamples == kMaxSamples);
        ASSERT_NO_FATAL_FAILURE(VerifyPattern());

        callbackMade = false;
        result = sampler.AddSample(11);
        ASSERT_TRUE(result == DistributionSamplerResult::kOverflowed);

        sampler.Reset();
        // Taken before the ten samples and checked after them, so the summary has to be a copy
        // that later samples do not change.
        quantiles = sampler.GetQuantiles(0.25f);
        ASSERT_NO_FATAL_FAILURE(AddSampleArray(sampler));
        // Covers the overflowing sample too, since the flag was cleared before it: neither that
        // nor ten samples in a buffer of 55 may cause a flush.
        ASSERT_TRUE(callbackMade == false);
        ASSERT_NO_FATAL_FAILURE(VerifyEmpty());

        quantiles = sampler.GetQuantiles(0.2f);
        ASSERT_SUMMARY_OF_SAMPLE_ARRAY(quantiles);
        VerifyJSON();
    }

    void TestFlush() {
        Sampler sampler(Capture(0.2f));
        ASSERT_NO_FATAL_FAILURE(AddSampleArray(sampler));
        ASSERT_NO_FATAL_FAILURE(VerifyNothingCaptured());

        // The capture function leaves the samples in place, so when the sampler turns out empty
        // below, Flush() itself has cleared it.
        sampler.Flush(true);
        ASSERT_TRUE(callbackMade == true);
        ASSERT_SUMMARY_OF_SAMPLE_ARRAY(quantiles);
        quantiles = sampler.GetQuantiles(0.2f);
        ASSERT_NO_FATAL_FAILURE(VerifyEmpty());

        callbackMade = false;
        // The empty summary above still carries the buffer length. It is zeroed so that
        // VerifyNothingCaptured() can tell that no new summary was written.
        quantiles.mSampleBufferLength = 0;
        sampler.Flush(true);
        ASSERT_NO_FATAL_FAILURE(VerifyNothingCaptured());

        // With true, an empty sampler is not reported; with false the callback runs all the same
        // and gets a summary with no samples.
        sampler.Flush(false);
        ASSERT_TRUE(callbackMade == true);
        VerifyEmpty();
    }

    void TestSamplerWithZRM() {
        // The flag set here shows that the logging function asked for an event, which
        // FillWithPattern() checks.
        const auto factory = [this] {
            callbackMade = true;
            return MakeSamplerTestEvent();
        };
        Sampler sampler(LogQuantilesWithZRM<Sampler>(factory, "test-distribution", 0.25f, true));
        ASSERT_NO_FATAL_FAILURE(FillWithPattern(sampler));

        // Unlike Capture(), the function from LogQuantilesWithZRM empties the sampler, so nothing
        // is left after the automatic flush.
        quantiles = sampler.GetQuantiles(0.25f);
        VerifyEmpty();
    }

    void SimpleZRMExample() {
        Sampler sampler(
            LogQuantilesWithZRM<Sampler>(MakeSamplerTestEvent, "test-simple-example-distribution", 0.25f, true));
        // Ten samples do not fill the buffer, so they are flushed when the sampler is destroyed at
        // the end of the function.
        for (const unsigned int sample : sampleArray) {
            ASSERT_TRUE(sampler.AddSample(sample) == DistributionSamplerResult::kAdded);
        }
    }

    void TestSelfFlushing() {
        {
            // Run with a buffer of 56, one more than the pattern needs. The sampler thus never
            // fills, and the flush has to come from its destructor at the end of this block.
            Sampler sampler(Capture(0.25f));
            ASSERT_NO_FATAL_FAILURE(AddPattern(sampler));
            ASSERT_TRUE(samples == kMaxSamples - 1);
            ASSERT_TRUE(result == DistributionSamplerResult::kAdded);
            ASSERT_TRUE(callbackMade == false);
        }
        ASSERT_TRUE(callbackMade == true);
        ASSERT_TRUE(quantiles.mTotalSamples == kMaxSamples - 1);
        VerifyPattern();
    }

private:
    // A flush function that leaves the samples in place.
    auto Capture(QuantilesIncrement inIncrement) {
        // Writes to the members through this, also from the sampler's destructor, so the case has
        // to outlive its samplers. The tests ensure that by making them as local variables.
        return [this, inIncrement](Sampler& ioSampler) {
            quantiles = ioSampler.GetQuantiles(inIncrement);
            callbackMade = true;
        };
    }

    void AddPattern(Sampler& ioSampler) {
        for (unsigned int i = 0; i < 10; ++i) {
            // Round i adds the value 9 - i, i + 1 times, 55 samples in all. The loop stops as soon
            // as the sampler is full. As result is kept between calls, it must not be kFilled on
            // entry, or nothing would be added.
            for (unsigned int repeat = 0; repeat <= i && result != DistributionSamplerResult::kFilled; ++repeat) {
                result = ioSampler.AddSample(9 - i);
                ++samples;
                ASSERT_TRUE(result != DistributionSamplerResult::kOverflowed);
            }
        }
    }

    void FillWithPattern(Sampler& ioSampler) {
        ASSERT_NO_FATAL_FAILURE(AddPattern(ioSampler));
        ASSERT_TRUE(samples == kMaxSamples);
        ASSERT_TRUE(result == DistributionSamplerResult::kFilled);
        ASSERT_TRUE(callbackMade == true);
    }

    void AddSampleArray(Sampler& ioSampler) {
        for (const unsigned int sample : sampleArray) {
            // There has to be room for ten samples and one more, since even the one that fills the
            // buffer would fail the check below.
            result = ioSampler.AddSample(sample);
            ASSERT_TRUE(result == DistributionSamplerResult::kAdded);
        }
    }

    void VerifyNothingCaptured() const {
        // Tells an untouched summary from an empty one: a summary made by the sampler carries the
        // buffer length even without samples, which is what VerifyEmpty() looks for.
        ASSERT_TRUE(callbackMade == false);
        ASSERT_TRUE(quantiles.mTotalSamples == 0);
        ASSERT_TRUE(quantiles.mSampleBufferLength == 0);
        ASSERT_TRUE(quantiles.mQuantiles.size() == 0);
    }

    void VerifyEmpty() const {
        ASSERT_TRUE(quantiles.mTotalSamples == 0);
        ASSERT_TRUE(quantiles.mSampleBufferLength == kMaxSamples);
        ASSERT_TRUE(quantiles.mQuantiles.size() == 0);
    }

    // The sum is 1 * 9 + 2 * 8 + ... + 9 * 1 = 165, and 165 / 55 = 3. In the sorted samples, 0.5 *
    // 54 = 27 is the position of the first 3, after ten zeros, nine ones and eight twos. Position
    // 13.5 lies among the ones and 40.5 among the fives.
    void VerifyPattern() const {
        ASSERT_TRUE(quantiles.mSampleBufferLength == kMaxSamples);
        ASSERT_TRUE(quantiles.mAverageValue == 3.0f);
        ASSERT_TRUE(quantiles.mQuantiles.size() == 5);
        ASSERT_QUANTILE(quantiles, 0, 0.0f, 0);
        ASSERT_QUANTILE(quantiles, 1, 0.25f, 1);
        ASSERT_QUANTILE(quantiles, 2, 0.5f, 3);
        ASSERT_QUANTILE(quantiles, 3, 0.75f, 5);
        ASSERT_QUANTILE(quantiles, 4, 1.0f, 9);
    }

    // Needs the summary of sampleArray in quantiles, since that is what the text is compared with
    // after the round trip.
    void VerifyJSON() const {
        const qelcore::UTF8String jsonString = ConvertQuantilesToJSONString(quantiles);
        ASSERT_TRUE(!jsonString.empty());
        std::size_t lastPos = jsonString.find("average_value");
        ASSERT_TRUE(lastPos != qelcore::UTF8String::npos);
        for (const char* const key : {"quantile_points", "quantile_values", "sample_buffer_length", "total_samples"}) {
            // Searching from the previous key checks the order too: the keys have to come
            // alphabetically.
            const std::size_t nextPos = jsonString.find(key, lastPos);
            ASSERT_TRUE(nextPos != qelcore::UTF8String::npos && nextPos > lastPos);
            lastPos = nextPos;
        }
        const Quantiles otherQuantiles = ConvertJSONStringToQuantiles(jsonString);
        ASSERT_SUMMARY_OF_SAMPLE_ARRAY(otherQuantiles);
    }

    DistributionSamplerResult result = DistributionSamplerResult::kAdded;
    // Counts the AddSample() calls of AddPattern(), so that a test can tell where it stopped.
    unsigned int samples = 0;
    Quantiles quantiles;
    // The helpers do not clear it, so a test sets it to false before a step that must stay silent.
    bool callbackMade = false;
};

struct DataSet {
    // Keeps views of the samples and values, so the arrays must outlive the set. The points are
    // the 21 steps from 0 to 1, each multiplied out so that rounding errors do not add up.
    DataSet(std::span<const int> inSamples, std::span<const double> inValues)
        : mSamples(inSamples), mQuantileValues(inValues) {
        for (int step = 0; step <= 20; ++step) {
            mQuantilePoints.push_back(step * 0.05);
        }
    }

    std::span<const int> mSamples;
    std::vector<double> mQuantilePoints;
    std::span<const double> mQuantileValues;
};

void VerifyDataSet(const DataSet& inDataSet, const char* inEventValue) {
    constexpr unsigned int kMaxSamples = 10000;
    using Sampler = DistributionSampler<int, kMaxSamples>;

    ASSERT_TRUE(!inDataSet.mSamples.empty());
    // Also guards the access to element 1 below.
    ASSERT_TRUE(inDataSet.mQuantilePoints.size() >= 5);
    ASSERT_TRUE(inDataSet.mQuantilePoints.size() == inDataSet.mQuantileValues.size());
    // The first point is 0, so the second equals the step, here 0.05.
    const auto increment = static_cast<QuantilesIncrement>(inDataSet.mQuantilePoints[1]);
    ASSERT_TRUE(increment >= kMinQuantilesIncrement && increment <= kMaxQuantilesIncrement);

    Sampler sampler(LogQuantilesWithZRM<Sampler>(MakeSamplerTestEvent, inEventValue, increment, true));
    for (const int sample : inDataSet.mSamples) {
        // A set needs fewer than 10000 samples: filling the buffer would log and empty it, and the
        // total below would be wrong.
        ASSERT_TRUE(sampler.AddSample(sample) != DistributionSamplerResult::kOverflowed);
    }

    const Quantiles quantiles = sampler.GetQuantiles(increment);
    ASSERT_TRUE(quantiles.mTotalSamples == inDataSet.mSamples.size());
    ASSERT_TRUE(quantiles.mSampleBufferLength == kMaxSamples);
    ASSERT_TRUE(quantiles.mAverageValue > 0.0f);
    ASSERT_TRUE(quantiles.mQuantiles.size() == inDataSet.mQuantilePoints.size());
    for (std::size_t i = 0; i < quantiles.mQuantiles.size(); ++i) {
        const Quantile& quantile = quantiles.mQuantiles[i];
        ASSERT_TRUE(EpsilonTest(quantile.mPoint, inDataSet.mQuantilePoints[i]));
        ASSERT_TRUE(EpsilonTest(quantile.mValue, inDataSet.mQuantileValues[i]));
    }
    // GetQuantiles() leaves the samples in place, so this flush still has a summary to log.
    sampler.Flush(true);
}

using Body = void (*)();

// The lambdas capture nothing, so they convert to plain function pointers. The small cases start
// from a new object, because their members keep state. TestSelfFlushing gets one place more than
// the pattern fills.
constexpr std::pair<const char*, Body> kCases[] = {
    {"TestSampler", [] { SmallSamplerCase<kPatternLength>().TestSampler(); }},
    {"TestFlush", [] { SmallSamplerCase<kPatternLength>().TestFlush(); }},
    {"TestSamplerWithZRM", [] { SmallSamplerCase<kPatternLength>().TestSamplerWithZRM(); }},
    {"SimpleZRMExample", [] { SmallSamplerCase<kPatternLength>().SimpleZRMExample(); }},
    {"TestSelfFlushing", [] { SmallSamplerCase<kPatternLength + 1>().TestSelfFlushing(); }},
    {"TestSmallDataSet",
     [] {
         VerifyDataSet({kSmallSamples, kSmallQuantiles}, "test-small-distribution");
     }},
    {"TestMediumDataSet",
     [] {
         VerifyDataSet({kMediumSamples, kMediumQuantiles}, "test-medium-distribution");
     }},
    {"TestLargeDataSet",
     [] {
         VerifyDataSet({kLargeSamples, kLargeQuantiles}, "test-large-distribution");
     }},
};

class TestDistributionSampler : public utest::TestBase {
public:
    explicit TestDistributionSampler(Body inBody) : mBody(inBody) {}
    void TestBody() override { mBody(); }

private:
    const Body mBody;
};

// Registered by hand, since the macros cannot make a suite with a dot in its name.
[[maybe_unused]] const bool sRegistered = [] {
    for (const auto& entry : kCases) {
        // The two null pointers say that the test has no type or value parameter. GoogleTest takes
        // the fixture class from the factory's return type and deletes the object after the run.
        testing::RegisterTest("qelappsupport.TestDistributionSampler", entry.first, nullptr, nullptr, __FILE__,
                              __LINE__, [body = entry.second] { return new TestDistributionSampler(body); });
    }
    // The value itself is not used; initializing the variable is what registers the cases before
    // main() starts.
    return true;
}();

} // namespace
} // namespace qelappsupport::analytics::unittests

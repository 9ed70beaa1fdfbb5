// What the shipped self-tests of the sampler leave out: misuse, threads, the registry and the events.

#include <qelappsupport/analytics/DistributionSampler.h>

#include <qelcore/appstatemanager/AppState.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <boost/any.hpp>
#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace qelappsupport::analytics {
namespace {

using qelcore::appstatemanager::AppState;
using testing::ElementsAre;
using testing::IsEmpty;
using Sampler = DistributionSampler<int, 101>;

TEST(SamplerTest, EveryIncrementGivesASoundSummary) {
    using Limits = std::numeric_limits<float>;
    // The number of points is the number of whole steps that fit into 1, plus one, and the last
    // point is always 1. For 0.15 six steps fit, which gives seven points. Increments of 0.3 and
    // more in this table assert but are still used, while zero, negative, tiny, infinite and NaN
    // ones assert and leave just the two ends.
    const struct {
        float mIncrement;
        std::size_t mPoints;
        double mSecondValue;
        bool mAsserts;
    } kCases[] = {
        {0.01f, 101, 1, false},
        {0.1f, 11, 10, false},  // 9 steps in double precision
        {0.125f, 9, 12, false}, // whole hundredths
        {0.15f, 7, 15, false},
        {0.3f, 4, 30, true},
        {0.5f, 3, 50, true},
        {0.6f, 2, 100, true},
        {0.0f, 2, 100, true},
        {-0.1f, 2, 100, true},
        {Limits::min(), 2, 100, true},
        {Limits::infinity(), 2, 100, true},
        {Limits::quiet_NaN(), 2, 100, true},
    };
    Sampler sampler;
    // 101 samples fill the buffer exactly, and their falling order means the summary has to sort
    // them. With the values 0 to 100, the quantile at 0.15 is simply 15. GetQuantiles leaves the
    // samples in place, so one sampler serves each row.
    for (int sample = 100; sample >= 0; --sample) {
        sampler.AddSample(sample);
    }
    for (const auto& [increment, points, secondValue, asserts] : kCases) {
        SCOPED_TRACE(increment);
        const qeltest::AssertionRecorder assertions;
        const std::vector<Quantile> quantiles = sampler.GetQuantiles(increment).mQuantiles;
        ASSERT_EQ(quantiles.size(), points);
        EXPECT_EQ(quantiles.front(), (Quantile{0, 0}));
        EXPECT_EQ(quantiles[1].mValue, secondValue);
        EXPECT_EQ(quantiles.back(), (Quantile{1, 100}));
        EXPECT_EQ(assertions.Count(), asserts ? 1u : 0u);
    }
}

TEST(SamplerTest, EachAcceptedSampleIsSummarisedOnceWhateverFlushesMeanwhile) {
    for (const bool resetsWhenFull : {true, false}) {
        std::atomic<long> acceptedSum = 0;
        // This is a plain long although feeders and the flushing thread may both add to it. The
        // test thus relies on the sampler running one flush at a time.
        long flushedSum = 0;
        const auto addUp = [&](Sampler& ioSampler) {
            const Quantiles summary = ioSampler.GetQuantiles(0.25f);
            EXPECT_LE(summary.mTotalSamples, 101u);
            // The average times the count restores the sum: 1 to 101 have the average 51, and 51 *
            // 101 = 5151. Rounding removes the error of the floating-point average.
            flushedSum += std::lround(summary.mAverageValue * summary.mTotalSamples);
            ioSampler.Reset();
        };
        // Without a reset the sampler stays full, and overflows, until the flushing thread comes by.
        const auto flusher = std::this_thread::get_id();
        Sampler sampler([&](Sampler& ioSampler) {
            if (resetsWhenFull || std::this_thread::get_id() == flusher) {
                addUp(ioSampler);
            }
        });

        std::atomic<int> running = 3;
        const auto feed = [&] {
            for (int sample = 1; sample <= 20000; ++sample) {
                const bool isAccepted = sampler.AddSample(sample) != DistributionSamplerResult::kOverflowed;
                EXPECT_TRUE(isAccepted || !resetsWhenFull);
                acceptedSum += isAccepted ? sample : 0;
            }
            --running;
        };
        const std::jthread feeders[] = {std::jthread(feed), std::jthread(feed), std::jthread(feed)};
        while (running > 0) {
            sampler.Flush(true);
        }
        // A feeder lowers the counter after its last sample, so nothing more arrives once the loop
        // ends. This flush collects what came in after the loop's last one.
        sampler.Flush(true);
        EXPECT_EQ(flushedSum, acceptedSum);
    }
}

TEST(SamplerTest, AnExceptionFromTheFlushFunctionLosesNoSampleAndDoesNotLeaveTheDestructor) {
    const qeltest::AssertionRecorder assertions;
    {
        // With room for one sample, the first one already fills the buffer and calls the throwing
        // function. The 7 is still there after two failed flushes. The destructor tries once more
        // and turns the exception into the single assertion counted below.
        DistributionSampler<int, 1> sampler([](auto&) { throw std::runtime_error("no"); });
        EXPECT_THROW(sampler.AddSample(7), std::runtime_error);
        EXPECT_THROW(sampler.Flush(true), std::runtime_error);
        EXPECT_EQ(sampler.GetQuantiles(0.25f).mAverageValue, 7);
    }
    EXPECT_EQ(assertions.Count(), 1u);
}

TEST(SamplerTest, PreparingToQuitLogsTheSamplersThatHoldSomething) {
    qeltest::AnalyticsHost host;
    const auto makeEvent = [] { return ZRMEvent("OPERATIONAL", "Debug", "aggregate", "distribution-sampler-test"); };
    Sampler empty(LogQuantilesWithZRM<Sampler>(makeEvent, "empty", 0.25f, true));
    Sampler used(LogQuantilesWithZRM<Sampler>(makeEvent, "used", 0.25f, false));
    used.AddSample(1);
    host.Application().EnterEventLoop();
    used.AddSample(3);
    SetState(AppState::kPrepareToQuit);
    // The 5 comes after the samplers were logged and must not show up, nor cause a second event.
    // The summary covers 1 and 3, interpolated: at 0.25 it is 1 + 0.25 * 2 = 1.5.
    used.AddSample(5);
    host.Application().Quit();

    const auto events = host.Events().Find("OPERATIONAL|Debug|aggregate");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Field("event.value"), "used");
    EXPECT_EQ(events[0].Field("content.type"), "quantiles");
    EXPECT_EQ(events[0].Field("qel.distribution_sampler_quantiles_json"),
              R"({"average_value":2,"quantile_points":[0,0.25,0.5,0.75,1],"quantile_values":[1,1.5,2,2.5,3],)"
              R"("sample_buffer_length":101,"total_samples":2})");
    EXPECT_THAT(host.Events().Violations(), IsEmpty());
}

TEST(SamplerTest, TheRegistryReachesOnlyWholeSamplers) {
    const qelcore::config::Application application;
    std::atomic<int> flushes = 0;
    constexpr int kSamplers = 20000;
    const std::jthread quitter([](std::stop_token inStop) {
        while (!inStop.stop_requested()) {
            SetState(AppState::kPrepareToQuit);
        }
    });
    // Each sampler is made and destroyed while the other thread keeps reaching for registered
    // ones. Whether that thread or the destructor flushes first, exactly one flush per sampler is
    // expected.
    for (int made = 0; made < kSamplers; ++made) {
        std::make_unique<Sampler>([&](Sampler&) { ++flushes; })->AddSample(1);
    }
    EXPECT_EQ(flushes, kSamplers);
}

TEST(SamplerTest, TheReaderCopesWithTextsThatTheWriterDidNotMake) {
    qeltest::AssertionRecorder assertions;
    EXPECT_EQ(ConvertJSONStringToQuantiles(ConvertQuantilesToJSONString({})), Quantiles());
    EXPECT_EQ(ConvertJSONStringToQuantiles("{"), Quantiles());
    // Text that doesn't parse gives an empty summary, but valid JSON that is no object throws.
    EXPECT_THROW(ConvertJSONStringToQuantiles("[]"), boost::bad_any_cast);
    EXPECT_EQ(assertions.Count(), 0u);

    EXPECT_EQ(ConvertJSONStringToQuantiles(R"({"average_value":2,"quantile_points":[0,1],"quantile_values":[1]})"),
              Quantiles());
    EXPECT_THAT(assertions.Expressions(), ElementsAre("numQuantiles == quantileValues.size()"));
    // Emptying the recorder keeps the earlier assertion out of the next check, where a missing key
    // asserts, counts as 0 and leaves the other values intact.
    assertions.Take();

    EXPECT_EQ(ConvertJSONStringToQuantiles(
                  R"({"total_samples":3,"quantile_values":[4],"quantile_points":[1],"average_value":2})"),
              (Quantiles{{{1, 4}}, 3, 0, 2}));
    EXPECT_THAT(assertions.Messages(), ElementsAre("Unable to find key: sample_buffer_length"));
}

} // namespace
} // namespace qelappsupport::analytics

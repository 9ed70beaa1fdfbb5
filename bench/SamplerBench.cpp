// What it costs to add a sample.
#include <bench/support/Comparison.h>
#include <qelappsupport/analytics/DistributionSampler.h>

#include <array>
#include <mutex>
#include <thread>

namespace {

using namespace qelappsupport::analytics;

constexpr unsigned int kCapacity = 1800;

// The C library takes shortcuts with locks in a process that has never had a second thread, as no host is.
void BecomeMultiThreaded() {
    std::thread([] {}).join();
}

void AddSample(benchmark::State& ioState) {
    BecomeMultiThreaded();
    DistributionSampler<double, kCapacity> sampler([](auto& ioSampler) { ioSampler.Reset(); });
    double sample = 0;
    for (auto _ : ioState) {
        if (sampler.AddSample(++sample) == DistributionSamplerResult::kOverflowed) {
            ioState.SkipWithError("A sample was dropped.");
            break;
        }
    }
}

void StoreUnderMutex(benchmark::State& ioState) {
    BecomeMultiThreaded();
    std::mutex mutex;
    std::array<double, kCapacity> samples{};
    benchmark::DoNotOptimize(samples.data());
    std::size_t count = 0;
    double sample = 0;
    for (auto _ : ioState) {
        const std::lock_guard lock(mutex);
        samples[count] = ++sample;
        count = count + 1 == kCapacity ? 0 : count + 1;
    }
}

const qelbench::Comparison kSamplerAdd{"sampler_add", 2.0, AddSample, StoreUnderMutex};

} // namespace

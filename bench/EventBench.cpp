// What it costs to build an event, and to ask for a feature as the transport does for each one.
#include <bench/support/Comparison.h>
#include <bench/support/SampleEvent.h>
#include <qelappsupport/feature/BetaFeature.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using namespace qelappsupport::feature;

void BuildEvent(benchmark::State& ioState) {
    for (auto _ : ioState) {
        benchmark::DoNotOptimize(qelbench::MakeSampleEvent());
    }
}

void FillMap(benchmark::State& ioState) {
    qelbench::FillMap(ioState, qelbench::MakeSampleEvent().GetData());
}

// The dearer kind: its answer is never fixed, so each call must notice a new override.
constexpr const char* kFeatureID = "bench-feature";
const BetaFeature kFeature(kFeatureID, FeatureStage::kReleased, "Name", "Description", "BENCH-1",
                           VisibilityInAllClientApps::kHidden, EnablementChanges::kTakeEffectImmediately,
                           DefaultEnablement::kEnabledByDefault);

void CheckFeature(benchmark::State& ioState) {
    for (auto _ : ioState) {
        if (!IsFeatureEnabled(kFeatureID)) {
            ioState.SkipWithError("The feature is off.");
            break;
        }
    }
}

void LookUpUnderMutex(benchmark::State& ioState) {
    std::mutex mutex;
    const std::unordered_map<std::string, bool> answers{{kFeatureID, true}, {"another", false}};
    const char* id = kFeatureID;
    for (auto _ : ioState) {
        benchmark::DoNotOptimize(id);
        const std::lock_guard lock(mutex);
        benchmark::DoNotOptimize(answers.find(id)->second);
    }
}

const qelbench::Comparison kEventBuild{"event_build", 2.0, BuildEvent, FillMap};
const qelbench::Comparison kFeatureCheck{"feature_check", 3.0, CheckFeature, LookUpUnderMutex};

} // namespace

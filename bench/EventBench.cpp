// What it costs to build an event, and to ask for a feature as the transport does for each one.
#include <bench/support/Comparison.h>
#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/feature/BetaFeature.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using namespace qelappsupport;
using namespace qelappsupport::feature;

analytics::ZRMEvent MakeEvent() {
    analytics::ZRMEvent event("EXPORT", "Video", "click", "start-button");
    event.AddZRMData("content", "type", "video/mp4");
    event.AddZRMData("content", "codec", "h264");
    event.AddZRMData("content", "width", 1920);
    event.AddZRMData("content", "height", 1080);
    event.AddZRMData("content", "frame_rate", 29.97);
    event.AddZRMData("content", "size_kb", std::uint64_t{7340032});
    event.AddZRMData("content", "has_audio", true);
    event.AddZRMData("qel", "preset", "High quality, adaptive bit rate");
    event.AddZRMData("qel", "event_duration_ms", 1250);
    event.AddZRMData("ui", "path_to_access", "menu/file/export/media");
    return event;
}

void BuildEvent(benchmark::State& ioState) {
    for (auto _ : ioState) {
        benchmark::DoNotOptimize(MakeEvent());
    }
}

// Is given the finished texts, in key order.
void FillMap(benchmark::State& ioState) {
    const analytics::ZRMEvent::DataMap finished = MakeEvent().GetData();
    const std::vector<std::pair<std::string, std::string>> fields(finished.begin(), finished.end());
    for (auto _ : ioState) {
        std::map<std::string, std::string> map;
        for (const auto& [key, value] : fields) {
            map.emplace(key, value);
        }
        benchmark::DoNotOptimize(map);
    }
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

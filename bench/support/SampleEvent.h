// The ten-field event that the analytics benchmarks build and log, and what they are compared with.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qelbench {

inline qelappsupport::analytics::ZRMEvent MakeSampleEvent() {
    qelappsupport::analytics::ZRMEvent event("EXPORT", "Video", "click", "start-button");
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

// The reference. It is given the finished texts, in key order.
inline void FillMap(benchmark::State& ioState, const qelappsupport::analytics::ZRMEvent::DataMap& inFields) {
    const std::vector<std::pair<std::string, std::string>> fields(inFields.begin(), inFields.end());
    for (auto _ : ioState) {
        std::map<std::string, std::string> map;
        for (const auto& [key, value] : fields) {
            map.emplace(key, value);
        }
        benchmark::DoNotOptimize(map);
    }
}

} // namespace qelbench

// What it costs to open a cache on a folder of many presets.
#include <bench/support/Comparison.h>
#include <qelappsupport/presets/PresetCache.h>
#include <qelappsupport/unittests/src/MyPresetData.h>
#include <tests/support/Files.h>

#include <boost/json/parse.hpp>
#include <fmt/core.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace {

using namespace qelappsupport::presets;
using qelcore::Guid;

constexpr std::uint32_t kCount = 5000;

// The files' order is unrelated to the presets'.
const std::filesystem::path& GetFilledFolder() {
    // Filled on the first call and reused in later rounds by both sides, so they read the same
    // files.
    static const std::filesystem::path sFolder = [] {
        // The last part must match the folder name that OpenCache gives to PresetCache.
        const std::filesystem::path folder = GetLocalPresetsBaseDir().Path() / "Bench";
        for (std::uint32_t i = 0; i < kCount; ++i) {
            // 7919 and 5000 share no factor, so the names run through 0 to 4999 without a repeat,
            // in scattered order: i = 1 gives 2919 and i = 2 gives 838. The sort order has just
            // three values, so many presets tie on it.
            const MyPreset preset{.mGuid = Guid::CreateUnique(),
                                  .mType = Guid(kMyPresetTypeGuid),
                                  .mName = fmt::format("High quality {}", i * 7919 % kCount),
                                  .mSortOrder = i % 3,
                                  .mPresetData = {true, i, "Adaptive bit rate, two passes"}};
            qeltest::WriteFile(folder / fmt::format("Preset {}.json", i),
                               qelcore::serialization::GetJSONUTF8String(preset));
        }
        return folder;
    }();
    return sFolder;
}

void OpenCache(benchmark::State& ioState) {
    // Called for its effect: the files must exist before the timed loop starts.
    GetFilledFolder();
    for (auto _ : ioState) {
        const PresetCache<MyPresetData> cache(u"Bench", u".json");
        if (cache.end() - cache.begin() != kCount) {
            ioState.SkipWithError("Presets are missing.");
            break;
        }
    }
}

// One read a file, and nothing sorted or kept.
void ReadAndParse(benchmark::State& ioState) {
    const std::filesystem::path& folder = GetFilledFolder();
    // A file must fit in one read of 4096 bytes. A longer preset would be cut off, and the parser
    // would throw on the incomplete text.
    std::array<char, 4096> buffer;
    for (auto _ : ioState) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // A failed open needs no check of its own: read on -1 returns -1 too, and the test of
            // the size reports it.
            const int file = ::open(entry.path().c_str(), O_RDONLY);
            const ssize_t size = ::read(file, buffer.data(), buffer.size());
            ::close(file);
            if (size <= 0) {
                ioState.SkipWithError("A file cannot be read.");
                return;
            }
            benchmark::DoNotOptimize(boost::json::parse({buffer.data(), static_cast<std::size_t>(size)}));
        }
    }
}

const qelbench::Comparison kPresetLoad{"preset_load", 2.0, OpenCache, ReadAndParse};

} // namespace

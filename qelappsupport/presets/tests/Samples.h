// Presets and changes that the tests share with their child process.
#pragma once

#include <qelappsupport/presets/FileBasedStorage.h>
#include <qelappsupport/presets/PresetCache.h>
#include <qelappsupport/unittests/src/MyPresetData.h>

#include <ostream>
#include <string>

namespace qelappsupport::presets {

using MyPresets = PresetVector<MyPresetData>;

inline qelcore::Guid MakeGuid(std::uint32_t inNumber) {
    return {inNumber, 1};
}

inline MyPreset MakePreset(std::uint32_t inNumber, std::string inName, std::uint32_t inFlags = 0,
                           std::uint32_t inSortOrder = 0) {
    return {MakeGuid(inNumber), qelcore::Guid(kMyPresetTypeGuid), std::move(inName), inFlags,
            inSortOrder,        {true, inNumber, "text"}};
}

MyPresets List(const auto& inCache) {
    return {inCache.begin(), inCache.end()};
}

// One step of an endless series that adds, replaces and removes presets. Many of them tie in the order.
bool MakeChange(auto& ioCache, std::uint32_t inStep) {
    MyPreset preset = MakePreset(inStep % 7, "Preset", 0, inStep % 2);
    preset.mPresetData = {false, inStep, std::string(2000, 'x')};
    if (MyPreset found; inStep % 3 == 0 && ioCache.FindPreset(preset.mGuid, found)) {
        return ioCache.RemovePreset(preset.mGuid);
    }
    return ioCache.SavePreset(preset);
}

inline void PrintTo(const MyPreset& inPreset, std::ostream* outStream) {
    *outStream << qelcore::serialization::GetJSONUTF8String(inPreset).substr(0, 200);
}

} // namespace qelappsupport::presets

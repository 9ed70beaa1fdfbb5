// The JSON form of a preset. A list of presets is a bare array of such objects.
//
//     {"Version": 1, "Type": "<guid>", "Guid": "<guid>", "Name": "...", "PresetData": {...},
//      "Flags": 1, "SortOrder": 7}
//
// "Flags" and "SortOrder" are left out when zero, and "Version" is never read. Any other member that is absent is
// reported with an assertion and read as its default. One of the wrong type throws boost::bad_any_cast.
#pragma once

#include <qelappsupport/presets/Preset.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/threads/Parallel.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qelcore::serialization {

template <typename PresetData>
struct JSONConvert<qelappsupport::presets::Preset<PresetData>> {
    using PresetType = qelappsupport::presets::Preset<PresetData>;

    static JSONValue ToJSON(const PresetType& inPreset) {
        JSONValue object;
        AddToObject(object, "Version", 1u);
        AddToObject(object, "Type", inPreset.mType.AsUTF8String());
        AddToObject(object, "Guid", inPreset.mGuid.AsUTF8String());
        AddToObject(object, "Name", inPreset.mName);
        AddToObject(object, "PresetData", inPreset.mPresetData);
        if (inPreset.mFlags != 0) {
            AddToObject(object, "Flags", inPreset.mFlags);
        }
        if (inPreset.mSortOrder != 0) {
            AddToObject(object, "SortOrder", inPreset.mSortOrder);
        }
        return object;
    }

    // A value that is no object is reported, and gives a record with the null GUID.
    static PresetType FromJSON(const JSONValue& inValue) {
        PresetType preset;
        const auto* const object = boost::any_cast<grammar::object>(&inValue);
        QEL_ASSERT(object);
        if (!object) {
            return preset;
        }
        preset.mGuid = Guid(ExtractPropertyFromObject<UTF8String>(*object, "Guid"));
        preset.mType = Guid(ExtractPropertyFromObject<UTF8String>(*object, "Type"));
        preset.mName = ExtractPropertyFromObject<UTF8String>(*object, "Name");
        preset.mFlags = ExtractOptionalProperty<std::uint32_t>(*object, "Flags");
        preset.mSortOrder = ExtractOptionalProperty<std::uint32_t>(*object, "SortOrder");
        preset.mPresetData = ExtractPropertyFromObject<PresetData>(*object, "PresetData");
        return preset;
    }
};

// A long list is converted in parallel. An exception leaves only once every block has ended.
template <typename PresetData>
struct JSONConvert<qelappsupport::presets::PresetVector<PresetData>> {
    using PresetVector = qelappsupport::presets::PresetVector<PresetData>;

    static JSONValue ToJSON(const PresetVector& inPresets) {
        grammar::array array(inPresets.size());
        threads::ForEachIndexInBlocks(array.size(), [&](std::size_t inIndex) {
            array[inIndex] = std::make_shared<JSONValue>(serialization::ToJSON(inPresets[inIndex]));
        });
        return array;
    }

    static PresetVector FromJSON(const JSONValue& inValue) {
        const grammar::array& array = AsArray(inValue);
        PresetVector presets(array.size());
        threads::ForEachIndexInBlocks(array.size(), [&](std::size_t inIndex) {
            presets[inIndex] = serialization::FromJSON<typename PresetVector::value_type>(*array[inIndex]);
        });
        return presets;
    }
};

} // namespace qelcore::serialization

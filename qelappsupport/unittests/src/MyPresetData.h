// The preset data of the self-tests, and an example of what a host writes for its own.
#pragma once

#include <qelappsupport/presets/Preset.h>
#include <qelcore/serialization/JSON.h>

#include <cstdint>
#include <string_view>

namespace qelappsupport::presets {

inline constexpr std::string_view kMyPresetTypeGuid = "e000cebb-1a8f-4522-b388-c82f37119bf1";
inline constexpr std::string_view kMyPresetDefaultGuid = "f3db5240-cd30-46d5-b8ab-394609eb5311";

struct MyPresetData {
    // Appends to the list and leaves alone what is already in it.
    static void GetDefaultPresets(PresetVector<MyPresetData>& outPresets) {
        // The preset data is filled by position, in the order in which the members are declared
        // below.
        outPresets.push_back({.mGuid = qelcore::Guid(kMyPresetDefaultGuid),
                              .mType = qelcore::Guid(kMyPresetTypeGuid),
                              .mName = "Default",
                              .mFlags = kPresetFlagDefault,
                              .mPresetData = {true, 17, "Default"}});
    }

    // Compares all members, so a member added later is covered without a change here.
    bool operator==(const MyPresetData&) const = default;

    bool mBool = false;
    std::uint32_t mUInt32 = 0;
    qelcore::UTF8String mString;
};

using MyPreset = Preset<MyPresetData>;

} // namespace qelappsupport::presets

// Has to be declared before the first use that would instantiate the conversion for this type.
template <>
struct qelcore::serialization::JSONConvert<qelappsupport::presets::MyPresetData> {
    // The keys must match those in FromJSON(), or a value written here is not found when read
    // back.
    static JSONValue ToJSON(const qelappsupport::presets::MyPresetData& inData) {
        JSONValue object;
        AddToObject(object, "Bool", inData.mBool);
        AddToObject(object, "UInt32", inData.mUInt32);
        AddToObject(object, "String", inData.mString);
        return object;
    }

    // The values go to the members by position, so a reordering of the members has to be followed
    // here.
    static qelappsupport::presets::MyPresetData FromJSON(const JSONValue& inValue) {
        return {ExtractPropertyFromObject<bool>(inValue, "Bool"),
                ExtractPropertyFromObject<std::uint32_t>(inValue, "UInt32"),
                ExtractPropertyFromObject<UTF8String>(inValue, "String")};
    }
};

// A preset is one named set of settings that a feature of the host offers its user. The settings are a value of the
// host's own type, `PresetData`, which provides:
//
// - default construction, copying and ==;
// - a specialisation of qelcore::serialization::JSONConvert with ToJSON and FromJSON, which for more than 512 presets
//   are called on several threads at once; FromJSON also checks all that is about to be written;
// - `static void GetDefaultPresets(PresetVector<PresetData>& outPresets)`, if it is kept in a PresetCache.
#pragma once

#include <qelcore/config/Localizer.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/Guid.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace qelappsupport::presets {

// Either flag protects a preset in a cache from being replaced or removed.
inline constexpr std::uint32_t kPresetFlagDefault = 1;
inline constexpr std::uint32_t kPresetFlagPinned = 2; // sorts before all others

template <typename PresetData>
struct Preset {
    qelcore::Guid mGuid; // null in a record that is not a valid preset
    qelcore::Guid mType;
    qelcore::UTF8String mName; // any text, or a localisation key
    std::uint32_t mFlags = 0;
    std::uint32_t mSortOrder = 0;
    PresetData mPresetData{};

    bool operator==(const Preset&) const = default;
};

template <typename PresetData>
using PresetVector = std::vector<Preset<PresetData>>;

namespace detail {

using SortKey = std::tuple<bool, std::uint32_t, qelcore::UTF16String>;

template <typename PresetData>
SortKey GetSortKey(const Preset<PresetData>& inPreset) {
    return {!(inPreset.mFlags & kPresetFlagPinned), inPreset.mSortOrder, qelcore::config::Localize(inPreset.mName)};
}

} // namespace detail

// Whether the left one is listed first: pinned presets, then by sort order, then by the UTF-16 units of the name shown.
template <typename PresetData>
bool ComparePresets(const Preset<PresetData>& inLeft, const Preset<PresetData>& inRight) {
    return detail::GetSortKey(inLeft) < detail::GetSortKey(inRight);
}

} // namespace qelappsupport::presets

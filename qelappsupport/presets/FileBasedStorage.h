// The storage of a PresetCache that keeps all presets in one JSON file, in order of arrival.
//
// The file is the only state: each change reads it whole and replaces it whole, so changes that overlap, from any
// thread or process, lose one of the two. GUIDs are taken as they are read, null and duplicate ones too.
#pragma once

#include <qelappsupport/presets/PresetFolders.h>
#include <qelappsupport/presets/PresetStorage.h>

#include <algorithm>

namespace qelappsupport::presets {

template <typename PresetData>
class FileBasedStorage {
public:
    using PresetType = Preset<PresetData>;
    using PresetVector = presets::PresetVector<PresetData>;

    // The file is <name><extension> in the local presets folder.
    FileBasedStorage(const qelcore::UTF16String& inName, const qelcore::UTF16String& inExtension)
        : mFile(GetLocalPresetsBaseDir(), inName + inExtension) {}

    // False, leaving the list as it is, if the file is missing or cannot be read.
    bool RetrieveAllPresets(PresetVector& outPresets) const { return DeserializeFromFileJSON(outPresets, mFile); }

    // Replaces the first preset with that GUID, or appends. Fails rather than overwrite content that it cannot read.
    bool StorePreset(const PresetType& inPreset) {
        PresetVector presets;
        if (!RetrieveAllPresets(presets) && !detail::IsMissingOrEmpty(mFile)) {
            return false;
        }
        if (const auto it = std::ranges::find(presets, inPreset.mGuid, &PresetType::mGuid); it != presets.end()) {
            *it = inPreset;
        } else {
            presets.push_back(inPreset);
        }
        return SerializeToFileJSON(presets, mFile);
    }

    // Removes the first preset with that GUID; false if there is none.
    bool ErasePreset(const PresetType& inPreset) {
        PresetVector presets;
        RetrieveAllPresets(presets);
        const auto it = std::ranges::find(presets, inPreset.mGuid, &PresetType::mGuid);
        if (it == presets.end()) {
            return false;
        }
        presets.erase(it);
        return SerializeToFileJSON(presets, mFile);
    }

    // Deletes the file. Returns whether it is gone.
    bool Reset() { return detail::DeleteStorage(mFile); }

private:
    qelcore::filesupport::File mFile;
};

} // namespace qelappsupport::presets

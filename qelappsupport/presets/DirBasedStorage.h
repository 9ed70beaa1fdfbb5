// The storage of a PresetCache that keeps each preset in a JSON file of its own, all in one folder.
//
// A file is named after its preset when that is first stored, and keeps the name. Users may copy files in and out: one
// that holds no valid preset is skipped and left on disk, and a copy becomes a preset of its own. One thread at a time.
#pragma once

#include <qelappsupport/presets/PresetFolders.h>
#include <qelappsupport/presets/PresetStorage.h>
#include <qelcore/debug/Trace.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qelappsupport::presets {

// A preset with exactly this name is loaded with kPresetFlagDefault, whatever its file says.
inline constexpr std::string_view kDefaultPresetName = "$$$/app/Presets/DefaultPresetName=(Default)";

template <typename PresetData>
class DirBasedStorage {
public:
    using PresetType = Preset<PresetData>;
    using PresetVector = presets::PresetVector<PresetData>;

    // Creates the folder <name> in the local presets folder.
    DirBasedStorage(const qelcore::UTF16String& inName, const qelcore::UTF16String& inExtension)
        : mDir(GetLocalPresetsBaseDir(), inName), mExtension(inExtension) {
        mDir.Create();
    }

    // Replaces the list with the presets in the order of their files' names. Of two with one GUID, the later is given a
    // new GUID and name, also in its file. False, leaving the list as it is, if the folder has no preset files.
    bool RetrieveAllPresets(PresetVector& outPresets) {
        mGuidToFileMap.clear();
        std::vector<File> files = ListFiles();
        if (files.empty()) {
            return false;
        }
        std::vector<std::optional<PresetType>> contents(files.size());
        qelcore::threads::ForEachIndexInBlocks(files.size(),
                                               [&](std::size_t inIndex) { contents[inIndex] = Load(files[inIndex]); });

        PresetVector presets;
        presets.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (std::optional<PresetType>& preset = contents[i]; preset && Adopt(*preset, std::move(files[i]))) {
                presets.push_back(std::move(*preset));
            }
        }
        outPresets.swap(presets);
        return true;
    }

    // Rewrites the file of a preset that this object loaded or stored; any other gets a new file.
    bool StorePreset(const PresetType& inPreset) {
        if (const auto it = mGuidToFileMap.find(inPreset.mGuid); it != mGuidToFileMap.end()) {
            return SerializeToFileJSON(inPreset, it->second);
        }
        // A known preset keeps its file's name even if the file has gone, or storing it would overwrite the new one.
        const auto isReserved = [this](const File& inFile) {
            return std::ranges::any_of(mGuidToFileMap, [&](const auto& inEntry) { return inEntry.second == inFile; });
        };
        File file = GetFileWithUniqueName(mDir, qelcore::config::Localize(inPreset.mName), mExtension, isReserved);
        if (!SerializeToFileJSON(inPreset, file)) {
            return false;
        }
        mGuidToFileMap.emplace(inPreset.mGuid, std::move(file));
        return true;
    }

    // Deletes the file of a preset that this object loaded or stored.
    bool ErasePreset(const PresetType& inPreset) {
        const auto it = mGuidToFileMap.find(inPreset.mGuid);
        QEL_ASSERT(it != mGuidToFileMap.end(), "Can't find preset file to erase");
        if (it == mGuidToFileMap.end()) {
            return false;
        }
        try {
            it->second.Delete();
        } catch (const qelcore::filesupport::file_exception&) {
            QEL_ASSERT(false, "ErasePreset failed to delete the preset file");
            return false;
        }
        mGuidToFileMap.erase(it);
        return true;
    }

    // Deletes the folder with all that is in it. Returns whether it is gone.
    bool Reset() { return detail::DeleteStorage(mDir); }

private:
    using File = qelcore::filesupport::File;

    std::vector<File> ListFiles() const {
        std::vector<File> files;
        try {
            CollectFiles(mDir, mExtension, files);
        } catch (const qelcore::filesupport::dir_exception& error) {
            QEL_ASSERT(false, error.what());
        }
        return files;
    }

    static std::optional<PresetType> Load(const File& inFile) {
        PresetType preset;
        if (!DeserializeFromFileJSON(preset, inFile)) {
            return std::nullopt;
        }
        QEL_ASSERT(preset.mGuid != qelcore::Guid(), "Preset has invalid Guid (ignored)");
        if (preset.mGuid.IsNull()) {
            return std::nullopt;
        }
        if (preset.mName == kDefaultPresetName) {
            preset.mFlags |= kPresetFlagDefault;
        }
        return preset;
    }

    // Enters a loaded preset in the map. False for a second name of a known file: a repair through a link would change
    // the original, and again at every load.
    bool Adopt(PresetType& ioPreset, File inFile) {
        if (const auto known = mGuidToFileMap.find(ioPreset.mGuid); known != mGuidToFileMap.end()) {
            if (detail::IsSameFile(known->second, inFile)) {
                return false;
            }
            RepairDuplicate(ioPreset, inFile);
        }
        mGuidToFileMap.emplace(ioPreset.mGuid, std::move(inFile));
        return true;
    }

    // If the file cannot be written, the next load repairs it again.
    static void RepairDuplicate(PresetType& ioPreset, const File& inFile) {
        using qelcore::config::Localize;
        TraceFile("Fixing preset with duplicate GUID: ", inFile);
        ioPreset.mGuid = qelcore::Guid::CreateUnique();
        ioPreset.mName = qelcore::string::UTF16to8(
            Localize("$$$/qelappsupport/preset/CopiedPresetName=@0 copy", {Localize(ioPreset.mName)}));
        if (!SerializeToFileJSON(ioPreset, inFile)) {
            TraceFile("Error writing preset file: ", inFile);
        }
    }

    static void TraceFile(const char* inText, const File& inFile) {
        QEL_TRACE(2, "qelcore.presets", inText + inFile.Path().string() + '\n');
    }

    qelcore::filesupport::Dir mDir;
    qelcore::UTF16String mExtension;
    std::map<qelcore::Guid, File> mGuidToFileMap;
};

} // namespace qelappsupport::presets

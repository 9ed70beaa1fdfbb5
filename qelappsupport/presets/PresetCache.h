// The presets of one feature: a sorted list in memory, kept in step with a storage on disk.
//
//     PresetCache<ExportSettings> cache(u"Export", u".json");
//     cache.SavePreset({.mGuid = Guid::CreateUnique(), .mName = "For the web", .mPresetData = settings});
//     for (const auto& preset : cache) { ... }
//
// A change goes to the storage first. If it is refused or fails, the result is false, the list is as it was and nobody
// is notified. One thread at a time. Preset.h says what `PresetData` must provide; `Storage` is DirBasedStorage,
// FileBasedStorage or a class with the same constructor and operations.
#pragma once

#include <qelappsupport/presets/ChangeSignal.h>
#include <qelappsupport/presets/DirBasedStorage.h>
#include <qelappsupport/presets/Preset.h>
#include <qelcore/debug/Assert.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace qelappsupport::presets {

template <typename PresetData, template <typename> class Storage = DirBasedStorage>
class PresetCache {
public:
    using PresetType = Preset<PresetData>;
    using PresetVector = presets::PresetVector<PresetData>;
    using const_iterator = typename PresetVector::const_iterator;

    // Loads the presets. The name and the extension, with its dot, name the storage's folder or file as they stand.
    PresetCache(const qelcore::UTF16String& inName, const qelcore::UTF16String& inExtension)
        : mStorage(inName, inExtension) {
        Reload();
    }

    // Reads the storage again; the list stays if there is nothing to read. Stores the default presets if the list is
    // then empty. Always notifies.
    void Reload() {
        mStorage.RetrieveAllPresets(mPresets);
        if (mPresets.empty()) {
            StoreDefaultPresets();
        }
        Sort(mPresets);
        mPresetsChangedSignal.Fire();
    }

    // Adds the preset, or replaces the one with its GUID unless that one is a default or pinned.
    bool SavePreset(const PresetType& inPreset) {
        QEL_ASSERT(inPreset.mGuid != qelcore::Guid(), "Preset has invalid Guid (ignored)");
        if (inPreset.mGuid.IsNull()) {
            return false;
        }
        PresetVector newPresets = mPresets;
        if (const auto it = Find(newPresets, inPreset.mGuid); it == newPresets.end()) {
            newPresets.push_back(inPreset);
        } else if (IsProtected(*it)) {
            return false;
        } else {
            *it = inPreset;
        }
        Sort(newPresets);
        if (!mStorage.StorePreset(inPreset)) {
            return false;
        }
        Commit(newPresets);
        return true;
    }

    // Removes the preset, unless it is a default or pinned.
    bool RemovePreset(const qelcore::Guid& inPresetGuid) {
        QEL_ASSERT(inPresetGuid != qelcore::Guid(), "Preset has invalid Guid (ignored)");
        if (inPresetGuid.IsNull()) {
            return false;
        }
        PresetVector newPresets = mPresets;
        const auto it = Find(newPresets, inPresetGuid);
        QEL_ASSERT(it != newPresets.end(), "Can't find preset in mPresets");
        if (it == newPresets.end() || IsProtected(*it)) {
            return false;
        }
        const PresetType removed = std::move(*it);
        newPresets.erase(it);
        if (!mStorage.ErasePreset(removed)) {
            return false;
        }
        Commit(newPresets);
        return true;
    }

    // False, leaving `outPreset` as it is, if no preset has the GUID.
    bool FindPreset(const qelcore::Guid& inPresetGuid, PresetType& outPreset) const {
        const auto it = Find(mPresets, inPresetGuid);
        if (it == end()) {
            return false;
        }
        outPreset = *it;
        return true;
    }

    // The first preset with kPresetFlagDefault, or else the first of all, or else a record with the null GUID.
    PresetType GetDefaultPreset() const {
        const auto it = std::ranges::find_if(
            mPresets, [](const PresetType& inPreset) { return (inPreset.mFlags & kPresetFlagDefault) != 0; });
        if (it != end()) {
            return *it;
        }
        return mPresets.empty() ? PresetType() : mPresets.front();
    }

    // In the order of ComparePresets. Valid until the next notification.
    const_iterator begin() const { return mPresets.begin(); }
    const_iterator end() const { return mPresets.end(); }

    // The slot runs inside each call that changes the list, once the new list is in place.
    boost::signals2::connection ConnectPresetsChanged(const std::function<void()>& inSlot) {
        return mPresetsChangedSignal.Connect(inSlot);
    }

    // Deletes all that the storage keeps on disk. The list stays, and nobody is notified.
    bool Reset() { return mStorage.Reset(); }

private:
    static auto Find(auto& inPresets, const qelcore::Guid& inGuid) {
        return std::ranges::find(inPresets, inGuid, &PresetType::mGuid);
    }

    static bool IsProtected(const PresetType& inPreset) {
        return (inPreset.mFlags & (kPresetFlagDefault | kPresetFlagPinned)) != 0;
    }

    // Localises each name only once. GUIDs settle ties, so that the order does not depend on that of the storage.
    static void Sort(PresetVector& ioPresets) {
        std::vector<std::tuple<detail::SortKey, qelcore::Guid, std::size_t>> order;
        order.reserve(ioPresets.size());
        for (const PresetType& preset : ioPresets) {
            order.emplace_back(detail::GetSortKey(preset), preset.mGuid, order.size());
        }
        std::ranges::sort(order);

        PresetVector sorted;
        sorted.reserve(order.size());
        for (const auto& [key, guid, index] : order) {
            sorted.push_back(std::move(ioPresets[index]));
        }
        ioPresets.swap(sorted);
    }

    void StoreDefaultPresets() {
        PresetVector defaults;
        PresetData::GetDefaultPresets(defaults);
        for (PresetType& preset : defaults) {
            const bool success = mStorage.StorePreset(preset);
            QEL_ASSERT(success, "Couldn't save default presets");
            if (success) {
                mPresets.push_back(std::move(preset));
            }
        }
    }

    void Commit(PresetVector& ioNewPresets) {
        mPresets.swap(ioNewPresets);
        mPresetsChangedSignal.Fire();
    }

    Storage<PresetData> mStorage;
    PresetVector mPresets;
    ChangeSignal mPresetsChangedSignal;
};

} // namespace qelappsupport::presets

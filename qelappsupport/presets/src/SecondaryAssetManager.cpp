/*
 * Maps upper-case extensions to folders that are created in background tasks. RegisterType must
 * come first: it stores the name with a future for the path, and GetDirectory looks both up and
 * waits for that future. GetAssets does the same inside a task of its own and then filters the
 * folder's files by extension. The one registry that these share is guarded by a mutex, which is
 * not held during the wait.
 */
#include <qelappsupport/presets/SecondaryAssetManager.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/filesupport/CommonDirs.h>
#include <qelcore/utility/Dictionary.h>
#include <qelcore/utility/Immortal.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

namespace qelappsupport::SecondaryAssetManager {
namespace {

using namespace qelcore;
using filesupport::Dir;
using filesupport::File;

constexpr std::chrono::seconds kLongestWaitForDirectory{5};

struct AssetEntry {
    UTF8String mName;
    async::Future<UTF8String> mDirectory;
};

UTF8String CreateDirectory(const UTF8String& inName) {
    const Dir company(filesupport::commondirs::UserDocumentsDir(), config::GetCompanyName());
    const Dir folder(Dir(Dir(company, "Common"), "Assets"), inName);
    folder.Create(); // a folder that cannot be made still has a path
    // Appending an empty component adds the separator at the end: "Assets/x" becomes "Assets/x/".
    return (folder.Path() / "").string();
}

// Keys are extensions in upper case.
class Registry {
public:
    // Returns the name that the type has, which is the first that it was given.
    UTF8String Add(const UTF8String& inKey, const UTF8String& inName) {
        const std::lock_guard lock(mMutex);
        if (const auto it = mEntries.find(inKey); it != mEntries.end()) {
            return it->second.mName;
        }
        const auto search = [inName] { return CreateDirectory(inName); };
        // Started under the lock, so that two threads registering one extension at once start one
        // search. The task works on its own copy of the name and does not need the registry.
        mEntries[inKey] = {inName, async::AsyncWithExecutor(threads::CreatePreTerminationExecutor(), search)};
        return inName;
    }

    std::optional<AssetEntry> Find(const UTF8String& inKey) const {
        const std::lock_guard lock(mMutex);
        const auto it = mEntries.find(inKey);
        // Hands out a copy, so that a caller can wait on the future while others register types.
        return it == mEntries.end() ? std::nullopt : std::optional(it->second);
    }

private:
    mutable std::mutex mMutex; // Guards mEntries.
    std::map<UTF8String, AssetEntry> mEntries;
};

Registry& GetRegistry() {
    static qelcore::utility::Immortal<Registry> sRegistry;
    return *sRegistry;
}

AssetEntry GetAssetEntry(const UTF8String& inKey) {
    const std::optional<AssetEntry> entry = GetRegistry().Find(inKey);
    QEL_ASSERT_AS(entry, "false", "You are asking for an asset type which was not registered successfully.",
                  {{"inExtension", inKey}});
    // The empty name of a default entry makes GetDirectory return before it touches the
    // default-constructed future.
    return entry.value_or(AssetEntry());
}

std::vector<UTF8String> ListAssets(const UTF8String& inExtension) {
    const UTF8String folder = GetDirectory(inExtension);
    if (folder.empty()) {
        return {};
    }
    const UTF16String key = string::UpperCase(string::UTF8to16(inExtension));
    std::vector<UTF8String> paths;
    for (const File& file : Dir(folder).Files()) {
        // Upper case on both sides lets ".wav" find "A.WAV".
        if (string::UpperCase(file.GetExtension()) == key) {
            paths.push_back(file.Path().string());
        }
    }
    return paths;
}

} // namespace

void RegisterType(const UTF8String& inExtension, const UTF8String& inName) {
    const UTF8String key = string::UpperCase(inExtension);
    const UTF8String name = GetRegistry().Add(key, inName);
    QEL_ASSERT_AS(name == inName, "iter->second.mName == inName",
                  "This asset type was already registered with a different name.",
                  {{"extension", key}, {"inName", inName}});
}

UTF8String GetDirectory(const UTF8String& inExtension) {
    const UTF8String key = string::UpperCase(inExtension);
    const AssetEntry entry = GetAssetEntry(key);
    if (entry.mName.empty()) {
        return {};
    }
    if (!async::WaitForUntypedUntil(entry.mDirectory, threads::Now() + kLongestWaitForDirectory)) {
        QEL_ASSERT(false, "Timeout expired when fetching directory", {{"extension", key}});
        return {};
    }
    // The future is ready here, so this does not wait again.
    return entry.mDirectory.Get();
}

async::Future<std::vector<UTF8String>> GetAssets(const UTF8String& inExtension) {
    // The extension is captured by value because the task may outlive the caller's string.
    return async::AsyncWithExecutor(threads::CreatePreTerminationExecutor(),
                                    [inExtension] { return ListAssets(inExtension); });
}

} // namespace qelappsupport::SecondaryAssetManager

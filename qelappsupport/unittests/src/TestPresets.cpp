// Self-tests of presets and secondary assets. They work in the user's real folders.

#include <qelappsupport/presets/FileBasedStorage.h>
#include <qelappsupport/presets/PresetCache.h>
#include <qelappsupport/presets/SecondaryAssetManager.h>
#include <qelappsupport/unittests/src/MyPresetData.h>
#include <qelcore/filesupport/ByteStream.h>
#include <utest/TestBase.h>

#include <algorithm>
#include <iterator>

namespace qelappsupport::presets {
namespace {

using namespace qelcore;

// Takes a preset cache through its life on whichever storage the template argument names: a new
// cache lists one default entry, a saved preset can be found and removed, and a reset ends the
// run. The counts are exact, so the storage is emptied before the cache opens it. A separate case
// registers a file type for secondary assets, writes a real file and looks for it in the listing.
template <template <typename> class Storage>
void TestPresetCache() {
    constexpr char16_t kName[] = u"_TestPreset_";
    constexpr char16_t kExtension[] = u".json";

    // What a failed or interrupted run left behind must not fail this one.
    Storage<MyPresetData>(kName, kExtension).Reset();

    PresetCache<MyPresetData, Storage> cache(kName, kExtension);
    ASSERT_EQ(std::distance(cache.begin(), cache.end()), 1);
    ASSERT_EQ(cache.GetDefaultPreset().mGuid, Guid(kMyPresetDefaultGuid));
    // The default entry cannot be removed, and the refusal must leave the count at 1.
    ASSERT_FALSE(cache.RemovePreset(Guid(kMyPresetDefaultGuid)));
    ASSERT_EQ(std::distance(cache.begin(), cache.end()), 1);

    const MyPreset saved{Guid::CreateUnique(), Guid(kMyPresetTypeGuid), "Test1", 0, 0, {true, 42, "Test1"}};
    ASSERT_TRUE(cache.SavePreset(saved));
    ASSERT_EQ(std::distance(cache.begin(), cache.end()), 2);

    MyPreset found;
    ASSERT_TRUE(cache.FindPreset(saved.mGuid, found));
    ASSERT_TRUE(found == saved);

    ASSERT_TRUE(cache.RemovePreset(saved.mGuid));
    ASSERT_EQ(std::distance(cache.begin(), cache.end()), 1);
    ASSERT_TRUE(cache.Reset());
}

TEST(PresetTests, TestPresetCacheDirBased) {
    TestPresetCache<DirBasedStorage>();
}

TEST(PresetTests, TestPresetCacheFileBased) {
    TestPresetCache<FileBasedStorage>();
}

TEST(SecondaryAssetManager, TestAllFunctions) {
    SecondaryAssetManager::RegisterType(".txt", "Test Assets");
    const UTF8String directoryPath = SecondaryAssetManager::GetDirectory(".txt");
    ASSERT_TRUE(!directoryPath.empty());

    // The name is appended with no separator, so the directory text has to end in one.
    const UTF8String path = directoryPath + "Test.txt";
    const filesupport::File file(path);
    (filesupport::OPlatformByteStream(file) << "Test").OSFlush();

    // Registered as .txt but queried as .TXT, so the lookup must ignore case. The result is kept
    // until the file is deleted, because a failing ASSERT returns at once.
    const bool foundTestFile = std::ranges::count(SecondaryAssetManager::GetAssets(".TXT").Get(), path) > 0;
    file.Delete();
    ASSERT_TRUE(foundTestFile);
}

} // namespace
} // namespace qelappsupport::presets

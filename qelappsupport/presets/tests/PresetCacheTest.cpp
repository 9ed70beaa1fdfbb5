/*
 * Runs the same tests on PresetCache with two storages, its default one and FileBasedStorage, and
 * compares the cache's list with what a newly opened cache reads or with the files on disk. The
 * caches come from the fixture's Open, so two calls in one test share the same stored presets. The
 * last test kills a writing process again and again and checks its files against a model that
 * lives in memory.
 */
#include <qelappsupport/presets/tests/PresetTest.h>
#include <tests/support/ChildProcess.h>

#include <random>
#include <thread>

namespace qelappsupport::presets {
namespace {

using namespace testing;
using qelcore::Guid;

// Holds nothing, and accepts every change.
template <typename PresetData>
struct NoStorage {
    NoStorage(const qelcore::UTF16String&, const qelcore::UTF16String&) {}
    // False means that nothing is stored, so a cache on this storage has its presets in memory
    // alone.
    bool RetrieveAllPresets(PresetVector<PresetData>&) { return false; }
    bool StorePreset(const Preset<PresetData>&) { return true; }
    bool ErasePreset(const Preset<PresetData>&) { return true; }
};

struct InFolder {
    using Cache = PresetCache<MyPresetData>;
    static constexpr char kWriterArgument[] = "dir";
};

struct InOneFile {
    using Cache = PresetCache<MyPresetData, FileBasedStorage>;
    static constexpr char kWriterArgument[] = "file";
};

template <typename Kind>
class PresetCacheTest : public PresetTest {
protected:
    static typename Kind::Cache Open() { return {u"Cache", u".json"}; }
};

using Kinds = Types<InFolder, InOneFile>;
// The empty last argument satisfies compilers that want at least one for the macro's variadic
// part.
TYPED_TEST_SUITE(PresetCacheTest, Kinds, );

TYPED_TEST(PresetCacheTest, ListsPresetsInOrderAlsoWhenOpenedAgain) {
    auto cache = this->Open();
    // Pinned goes before sort order, so "z" with 100 leads; sort order goes before name, so both
    // "A" come last, and 4294967295 after 1 shows an unsigned comparison. Equal names fall back on
    // the GUID. Preset 7 sorts by its text after "=", "Test1"; by its "$" it would stand ahead of
    // ".x".
    const MyPresets sorted{
        MakePreset(1, "z", kPresetFlagPinned, 100),
        MakePreset(2, ""),
        MakePreset(3, ".x"),
        MakePreset(4, "B"),
        cache.GetDefaultPreset(),
        MakePreset(5, "Test"),
        MakePreset(6, "Test"),
        MakePreset(7, "$$$/a/Key=Test1"),
        MakePreset(8, "a/../../b" + std::string(300, 'c')),
        MakePreset(9, "\U0001F600"), // a surrogate pair, so before the next although its code point is higher
        MakePreset(10, "\uFF21"),
        MakePreset(11, "A", 0, 1),
        MakePreset(12, "A", 0, 4294967295),
    };
    EXPECT_TRUE(std::ranges::is_sorted(sorted, ComparePresets<MyPresetData>));
    // Saved backwards, so that the order of saving cannot pass for the sorted one. Saving the
    // default preset is refused, but it is in the list from the start.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        EXPECT_EQ(cache.SavePreset(*it), it->mName != "Default");
    }
    EXPECT_EQ(List(cache), sorted);
    EXPECT_EQ(List(this->Open()), sorted);
    EXPECT_EQ(cache.GetDefaultPreset().mGuid, Guid(kMyPresetDefaultGuid));
    EXPECT_EQ(this->mAssertions.Count(), 0u);
}

TYPED_TEST(PresetCacheTest, NotifiesOnceForEachChangeWithTheNewListInPlace) {
    auto cache = this->Open();
    std::vector<MyPresets> seen;
    cache.ConnectPresetsChanged([&] { seen.push_back(List(cache)); });
    const MyPreset standard = cache.GetDefaultPreset();
    const MyPreset added = MakePreset(1, "A");
    const MyPreset moved = MakePreset(1, "A", 0, 1);

    EXPECT_TRUE(cache.SavePreset(added));
    EXPECT_TRUE(cache.SavePreset(moved));
    cache.Reload();
    EXPECT_TRUE(cache.RemovePreset(added.mGuid));
    EXPECT_TRUE(cache.Reset());
    // The second and third lists are equal, because Reload notifies without a difference too. Sort
    // order 1 has moved "A" behind the default preset.
    EXPECT_EQ(seen, (std::vector<MyPresets>{{added, standard}, {standard, moved}, {standard, moved}, {standard}}));
    EXPECT_THAT(this->ReadDisk(), IsEmpty());
}

TYPED_TEST(PresetCacheTest, ARefusedOrFailedChangeChangesNothing) {
    auto cache = this->Open();
    ASSERT_TRUE(cache.SavePreset(MakePreset(1, "Pinned", kPresetFlagPinned)));
    ASSERT_TRUE(cache.SavePreset(MakePreset(2, "Plain")));
    const MyPresets list = List(cache);
    const auto disk = this->ReadDisk();
    // Connected after the two saves that are meant to succeed, so a call of it is a failure.
    cache.ConnectPresetsChanged([] { ADD_FAILURE() << "notified"; });

    // The pinned and the default preset are refused silently; the null GUID is also asserted, once
    // for each call. The unknown GUID further down gives the third assertion.
    for (const Guid& guid : {MakeGuid(1), Guid(kMyPresetDefaultGuid), Guid()}) {
        EXPECT_FALSE(cache.SavePreset({.mGuid = guid})) << guid;
        EXPECT_FALSE(cache.RemovePreset(guid)) << guid;
    }
    EXPECT_FALSE(cache.RemovePreset(MakeGuid(3)));
    EXPECT_THAT(
        this->mAssertions.Expressions(),
        ElementsAre("inPreset.mGuid != qelcore::Guid()", "inPresetGuid != qelcore::Guid()", "it != newPresets.end()"));
    {
        const ScFullDisk full;
        EXPECT_FALSE(cache.SavePreset(MakePreset(2, "Changed")));
        EXPECT_FALSE(cache.SavePreset(MakePreset(3, "New")));
    }
    EXPECT_EQ(this->ReadDisk(), disk);

    // A folder with something in it can be neither read as a file nor deleted as one.
    for (const auto& [path, content] : disk) {
        std::filesystem::remove(this->mBase / path);
        qeltest::WriteFile(this->mBase / path / "inner", "");
    }
    EXPECT_FALSE(cache.RemovePreset(MakeGuid(2)));
    EXPECT_EQ(List(cache), list);
}

TYPED_TEST(PresetCacheTest, DefaultsAreListedOnlyIfStoredAndStoredOnlyIfNothingIs) {
    std::optional<ScFullDisk> full(std::in_place);
    auto cache = this->Open();
    full.reset();
    EXPECT_THAT(this->mAssertions.Messages(),
                ElementsAre(StartsWith("SerializeToFileJSON failed: "), "Couldn't save default presets"));
    EXPECT_THAT(this->ReadDisk(), IsEmpty());
    EXPECT_EQ(cache.GetDefaultPreset(), MyPreset());

    // "A" is saved second but sorts first, and the first in the list is what GetDefaultPreset
    // falls back on when no default is stored.
    ASSERT_TRUE(cache.SavePreset(MakePreset(1, "B")));
    ASSERT_TRUE(cache.SavePreset(MakePreset(2, "A")));
    cache.Reload();
    EXPECT_THAT(List(cache), SizeIs(2));
    EXPECT_EQ(cache.GetDefaultPreset(), MakePreset(2, "A"));
}

TYPED_TEST(PresetCacheTest, AKilledWriterLeavesTheOldListOrTheNew) {
    PresetCache<MyPresetData, NoStorage> expected(u"", u"");
    std::uint32_t step = 0;
    std::mt19937 random(1);
    for (int round = 0; round < 100; ++round) {
        qeltest::ChildProcess writer(qeltest::ProgramPath("presets_writer"),
                                     {TypeParam::kWriterArgument, std::to_string(step)});
        ASSERT_TRUE(writer.WaitForOutput(".")) << writer.Wait();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        writer.Signal(SIGKILL);
        const qeltest::Outcome outcome = writer.Wait();
        ASSERT_EQ(outcome.mSignal, SIGKILL) << outcome;

        // The writer prints one character for each change that it has completed. With 3 of them
        // from step 10, steps 10 to 12 are repeated on the model and the next is 13.
        for (std::size_t confirmed = outcome.mOut.size(); confirmed > 0; --confirmed) {
            MakeChange(expected, step++);
        }
        const MyPresets found = List(this->Open());
        // The kill may have come after a change was stored but before it was confirmed, so one
        // more step is allowed. If that change was not stored, the next writer starts with it.
        if (found != List(expected)) {
            MakeChange(expected, step++);
        }
        ASSERT_EQ(found, List(expected)) << "round " << round;
    }
    EXPECT_THAT(this->mAssertions.Messages(), IsEmpty());
}

} // namespace
} // namespace qelappsupport::presets

/*
 * Checks how presets are kept on disk, from the JSON text of one file up to the two storages. The
 * tests put files in place, call the code and compare the presets it returns, the files' contents
 * or the recorded assertions with what they expect. PresetFileTest covers reading, writing and
 * naming files; the later fixtures cover a whole list in one file and one file for each preset.
 * Fragile and its JSONConvert count conversions and make them fail on demand.
 */
#include <qelappsupport/presets/tests/PresetTest.h>
#include <qelcore/filesupport/SafeSave.h>

#include <atomic>
#include <limits>

namespace qelappsupport::presets {
namespace {

using namespace testing;
using qelcore::Guid;
using qelcore::filesupport::Dir;
using qelcore::filesupport::File;

// Data that cannot be converted, in either direction, if its number is negative.
struct Fragile {
    // Counts before it can throw, so that a failed conversion is included in the number.
    static int Convert(int inNumber) {
        ++sConversions;
        return inNumber >= 0 ? inNumber : throw std::runtime_error("negative");
    }

    bool operator==(const Fragile&) const = default;

    // Shared by the whole process, so a test must set it to zero before it counts. Atomic, so that
    // conversions on several threads are not lost.
    inline static std::atomic<int> sConversions;
    int mNumber = 0;
};

} // namespace
} // namespace qelappsupport::presets

// Stands outside the unnamed namespace because a specialization belongs in a namespace that
// encloses its template, and ahead of the tests because it must be declared before its first use.
template <>
struct qelcore::serialization::JSONConvert<qelappsupport::presets::Fragile> {
    using Fragile = qelappsupport::presets::Fragile;
    static JSONValue ToJSON(const Fragile& inData) { return Fragile::Convert(inData.mNumber); }
    static Fragile FromJSON(const JSONValue& inValue) {
        return {Fragile::Convert(JSONConvert<int>::FromJSON(inValue))};
    }
};

namespace qelappsupport::presets {
namespace {

class PresetFileTest : public PresetTest {
protected:
    const File mFile{mBase / "Cache.json"};
};

TEST_F(PresetFileTest, WritesTheStoredFormIntoAFolderThatItCreates) {
    const MyPresets presets{MakePreset(1, "A"), MakePreset(2, "B", 3, 4294967295)};
    ASSERT_TRUE(SerializeToFileJSON(presets, mFile));
    // The path is spelled out instead of taken from mFile, so that a change of the preset folder
    // is noticed as well. Flags and SortOrder are left out of the text where they are zero, as in
    // the first preset.
    EXPECT_EQ(qeltest::ReadFile(std::getenv("HOME") + std::string("/.config/Orvik/Application/Presets/Cache.json")),
              R"([{"Guid":"01000000-0000-0000-0100-000000000000","Name":"A",)"
              R"("PresetData":{"Bool":true,"String":"text","UInt32":1},)"
              R"("Type":"e000cebb-1a8f-4522-b388-c82f37119bf1","Version":1},)"
              R"({"Flags":3,"Guid":"02000000-0000-0000-0100-000000000000","Name":"B",)"
              R"("PresetData":{"Bool":true,"String":"text","UInt32":2},"SortOrder":4294967295,)"
              R"("Type":"e000cebb-1a8f-4522-b388-c82f37119bf1","Version":1}])");
    MyPresets read;
    ASSERT_TRUE(DeserializeFromFileJSON(read, mFile));
    EXPECT_EQ(read, presets);
}

TEST_F(PresetFileTest, ReadsWhatItCanAndReportsTheRest) {
    const MyPresets before{MakePreset(9, "Before")};
    const MyPreset bare{.mGuid = MakeGuid(1), .mName = "A"};
    const std::string head = R"({"Guid":"01000000-0000-0000-0100-000000000000","Type":"","Name":"A")";
    // A string stands where a boolean belongs, and 4294967296 is one more than 32 bits hold. The
    // preset is still read, with data equal to the default and without a report.
    const std::string data = R"(,"PresetData":{"Bool":"false","UInt32":4294967296,"String":""})";
    const auto mismatch = ElementsAre(StartsWith("DeserializeFromFileJSON failed: "));
    // A case without presets expects the read to fail and the old value to stay. A bare 7 in the
    // list becomes an empty preset, but a wrong type in Flags fails the whole list.
    const struct {
        std::string mText;
        std::optional<MyPresets> mRead;
        Matcher<std::vector<std::string>> mReports;
    } kCases[] = {
        {"[]", MyPresets{}, IsEmpty()},
        {"[" + head + data + R"(,"Version":"two"}])", MyPresets{bare}, IsEmpty()},
        {R"({"SerializerWrappedObject":[)" + head + data + "}]}", MyPresets{bare}, IsEmpty()},
        {"[7," + head + data + "}]", MyPresets{{}, bare}, ElementsAre("")},
        {"[" + head + "}]", MyPresets{bare}, ElementsAre("Unable to find key: PresetData")},
        {"[" + head + data + R"(,"Flags":"1"}])", std::nullopt, mismatch},
        {head + data + "}", std::nullopt, mismatch},
        {"[" + head, std::nullopt, ElementsAre(_, "DeserializeFromFileJSON failed: JSON not well-formed")},
    };
    MyPresets presets = before;
    EXPECT_FALSE(DeserializeFromFileJSON(presets, mFile));
    EXPECT_EQ(mAssertions.Count(), 0u);
    for (const auto& [text, read, reports] : kCases) {
        SCOPED_TRACE(text);
        qeltest::WriteFile(mFile.Path(), text);
        // Set back each time, so that presets left by an earlier case cannot satisfy this one.
        presets = before;
        EXPECT_EQ(DeserializeFromFileJSON(presets, mFile), read.has_value());
        EXPECT_EQ(presets, read.value_or(before));
        EXPECT_THAT(mAssertions.Messages(), reports);
        mAssertions.Take();
    }
}

TEST_F(PresetFileTest, ALongListKeepsItsOrderAndFailsWholeAfterAllBlocksHaveEnded) {
    // A block holds 32 presets, so 1001 make 31 full blocks and a last one of 9.
    PresetVector<Fragile> presets(1001);
    for (int number = 0; auto& preset : presets) {
        preset.mPresetData.mNumber = number++;
    }
    PresetVector<Fragile> read;
    ASSERT_TRUE(SerializeToFileJSON(presets, mFile));
    ASSERT_TRUE(DeserializeFromFileJSON(read, mFile));
    EXPECT_TRUE(read == presets);

    // The last of the first block, so that no other is skipped.
    std::string text = qeltest::ReadFile(mFile.Path());
    presets[31].mPresetData.mNumber = -1;
    Fragile::sConversions = 0;
    EXPECT_FALSE(SerializeToFileJSON(presets, mFile));
    // Number 31 fails, but the other blocks still run to their end. Had number 30 failed, 31 would
    // have been skipped and the count would be 1000. The exchange clears the counter for the read
    // below.
    EXPECT_EQ(Fragile::sConversions.exchange(0), 1001);
    EXPECT_EQ(ReadDisk(), (Disk{{"Cache.json", text}}));

    qeltest::WriteFile(mFile.Path(), text.replace(text.find(":31,"), 4, ":-1,"));
    EXPECT_FALSE(DeserializeFromFileJSON(read, mFile));
    EXPECT_EQ(Fragile::sConversions, 1001);
    EXPECT_EQ(read.at(31).mPresetData.mNumber, 31);
    EXPECT_THAT(mAssertions.Messages(),
                ElementsAre("SerializeToFileJSON failed: negative", "DeserializeFromFileJSON failed: negative"));
}

TEST_F(PresetFileTest, AnyNameGivesAFileOfItsOwnThatIsListedAgain) {
    const auto repeat = [](std::u16string_view inText, int inCount) {
        std::u16string text;
        while (inCount-- > 0) {
            text += inText;
        }
        return text;
    };
    // The expected lengths follow from a limit of 255 bytes: 250 letters and ".json", or 248 and "
    // 2.json". The euro sign takes three bytes, so 83 of them fill 249 of 250, and 82 fill 246 of
    // 248. Two dots alone would name the parent folder and become dashes, while in a longer name
    // dots stay.
    const std::u16string kNames[][3] = {
        // name, first file, second file
        {u"Plain", u"Plain.json", u"Plain 2.json"},
        {u"", u".json", u" 2.json"},
        {u".x", u".x.json", u".x 2.json"},
        {u"..", u"--.json", u"-- 2.json"},
        {u"../../a:b\n", u"..-..-a-b-.json", u"..-..-a-b- 2.json"},
        {u"e\u0301", u"\u00E9.json", u"\u00E9 2.json"},
        {repeat(u"n", 1000), repeat(u"n", 250) + u".json", repeat(u"n", 248) + u" 2.json"},
        {repeat(u"\u20AC", 100), repeat(u"\u20AC", 83) + u".json", repeat(u"\u20AC", 82) + u" 2.json"},
    };
    const Dir folder(mBase);
    qeltest::WriteFile(mBase / "other.JSON", "");
    qeltest::WriteFile(mBase / "folder.json/inner.json", "");
    // Holds something beforehand, to show that finding no match leaves the list alone. The
    // extension is compared with its case, and neither a folder nor its contents count.
    std::vector<File> listed{mFile};
    EXPECT_FALSE(CollectFiles(folder, u".json", listed));
    EXPECT_THAT(listed, ElementsAre(mFile));

    std::vector<File> made;
    for (const auto& [name, first, second] : kNames) {
        for (const std::u16string& expected : {first, second}) {
            made.push_back(GetFileWithUniqueName(folder, name, u".json"));
            EXPECT_EQ(made.back().Path(), File(folder, expected).Path());
            // The file must exist before the next request, or the second name would equal the
            // first.
            EXPECT_TRUE(made.back().Create());
        }
    }
    std::ranges::sort(made);
    EXPECT_TRUE(CollectFiles(folder, u".json", listed));
    EXPECT_EQ(listed, made);
}

TEST_F(PresetFileTest, ASaveUnderWayIsNeverListedWhateverTheExtension) {
    const Dir folder(mBase);
    // ".tmp" has to come before ".preset.tmp": A.preset.tmp ends with ".tmp" as well and would be
    // listed with it.
    for (const std::u16string extension : {u".json", u".tmp", u".preset.tmp", u""}) {
        const File file = GetFileWithUniqueName(folder, u"A", extension);
        ASSERT_TRUE(SerializeToFileJSON(MakePreset(1, "A"), file));
        const qelcore::filesupport::SafeSave unfinished(file);
        std::vector<File> listed;
        CollectFiles(folder, extension, listed);
        EXPECT_THAT(listed, ElementsAre(file)) << file.Path();
    }
}

using FileBasedStorageTest = PresetTest;

TEST_F(FileBasedStorageTest, ChangesTheFirstOfAGuidInPlaceAndAppendsTheNew) {
    // GUIDs 1 and 2 occur twice, and the last preset is empty. Storing 2 changes "b" but not "d",
    // erasing 1 takes "a" but not "c", and 3 goes behind the empty preset.
    Put("Cache.json", MyPresets{MakePreset(1, "a"), MakePreset(2, "b"), MakePreset(1, "c"), MakePreset(2, "d"), {}});
    FileBasedStorage<MyPresetData> storage(u"Cache", u".json");
    EXPECT_TRUE(storage.StorePreset(MakePreset(3, "new")));
    EXPECT_TRUE(storage.StorePreset(MakePreset(2, "changed")));
    EXPECT_TRUE(storage.ErasePreset(MakePreset(1, "")));
    EXPECT_FALSE(storage.ErasePreset(MakePreset(4, "")));

    MyPresets presets;
    ASSERT_TRUE(storage.RetrieveAllPresets(presets));
    EXPECT_EQ(presets,
              (MyPresets{MakePreset(2, "changed"), MakePreset(1, "c"), MakePreset(2, "d"), {}, MakePreset(3, "new")}));
    EXPECT_EQ(mAssertions.Count(), 0u);
}

TEST_F(FileBasedStorageTest, ADamagedFileSurvivesAndAnEmptyOneIsReplaced) {
    // The cases are text that breaks off, a name of the wrong type, and an object instead of a
    // list. The default preset cannot be stored over these either, so the cache's list stays
    // empty.
    for (const std::string damaged : {R"([{"Name":"Precious")", R"([{"Name":7}])", "{}"}) {
        qeltest::WriteFile(mBase / "Cache.json", damaged);
        PresetCache<MyPresetData, FileBasedStorage> cache(u"Cache", u".json");
        EXPECT_FALSE(cache.SavePreset(MakePreset(1, "A")));
        EXPECT_THAT(List(cache), IsEmpty());
        EXPECT_EQ(ReadDisk(), (Disk{{"Cache.json", damaged}}));
    }
    qeltest::WriteFile(mBase / "Cache.json", "");
    EXPECT_THAT(List(PresetCache<MyPresetData, FileBasedStorage>(u"Cache", u".json")), SizeIs(1));
}

TEST_F(FileBasedStorageTest, APresetThatCouldNotBeReadBackIsRefusedAndCostsNoOther) {
    const Preset<double> quiet{.mGuid = MakeGuid(1), .mPresetData = -60};
    const Preset<double> silent{.mGuid = MakeGuid(2), .mPresetData = -std::numeric_limits<double>::infinity()};
    FileBasedStorage<double> storage(u"Cache", u".json");
    EXPECT_TRUE(storage.StorePreset(quiet));
    // The new list fails as a whole when it is read back, so the file keeps the list of one.
    EXPECT_FALSE(storage.StorePreset(silent));

    PresetVector<double> presets;
    EXPECT_TRUE(storage.RetrieveAllPresets(presets));
    EXPECT_THAT(presets, ElementsAre(quiet));
    EXPECT_THAT(mAssertions.Messages(), ElementsAre(StartsWith("SerializeToFileJSON failed: ")));
}

class DirBasedStorageTest : public PresetTest {
protected:
    MyPresets Retrieve() {
        MyPresets presets;
        mStorage.RetrieveAllPresets(presets);
        return presets;
    }

    // Lives through the whole test, so that what it remembers from one call counts in the next,
    // such as the file given to a GUID.
    DirBasedStorage<MyPresetData> mStorage{u"Cache", u".json"};
};

TEST_F(DirBasedStorageTest, ACopiedFileIsRepairedOnceItCanBeWritten) {
    const qeltest::TraceRecorder trace("qelcore.presets", 2);
    const MyPreset original = MakePreset(1, "$$$/test/Name=Shown", kPresetFlagPinned, 5);
    // b.json is written first, yet a.json keeps the GUID, so the time of writing does not decide
    // which one is the copy.
    Put("Cache/b.json", original);
    Put("Cache/a.json", original);
    {
        const ScFullDisk full;
        EXPECT_THAT(Retrieve(), SizeIs(2));
    }
    const MyPresets repaired = Retrieve();
    ASSERT_THAT(repaired, SizeIs(2));
    MyPreset copy = original;
    copy.mGuid = repaired[1].mGuid;
    copy.mName = "Shown copy";
    EXPECT_NE(copy.mGuid, original.mGuid);
    EXPECT_THAT(repaired, ElementsAre(original, copy));
    EXPECT_EQ(Retrieve(), repaired);

    const std::string path = (mBase / "Cache/b.json\n").string();
    const std::string fixing = "Fixing preset with duplicate GUID: " + path;
    // Three retrievals leave three lines: the first tried and failed, the second repaired, and the
    // third found nothing to do. The newline in path is the one that ends a trace line.
    EXPECT_THAT(trace.Lines(), ElementsAre(fixing, "Error writing preset file: " + path, fixing));
}

TEST_F(DirBasedStorageTest, ALinkToAPresetIsNoCopyOfIt) {
    Put("Cache/a.json", MakePreset(1, "A"));
    std::filesystem::create_symlink("a.json", mBase / "Cache/link.json");
    const Disk before = ReadDisk();
    // Both names yield the same GUID, but the link is neither listed nor rewritten under a new
    // one.
    EXPECT_THAT(Retrieve(), ElementsAre(MakePreset(1, "A")));
    EXPECT_EQ(ReadDisk(), before);
}

TEST_F(DirBasedStorageTest, BadFilesAreSkippedAndKeptAmongMany) {
    MyPresets expected;
    for (std::uint32_t number = 1000; number < 1600; ++number) {
        Put("Cache/" + std::to_string(number) + ".json", expected.emplace_back(MakePreset(number, "Many")));
    }
    qeltest::WriteFile(mBase / "Cache/1300 broken.json", "{");
    Put("Cache/Null.json", MyPreset{.mName = "Null"});
    // Stored without kPresetFlagDefault but expected with it on reading. Its file name sorts
    // behind the digits, hence its place at the end.
    Put("Cache/default.json", MakePreset(1, std::string(kDefaultPresetName)));
    expected.push_back(MakePreset(1, std::string(kDefaultPresetName), kPresetFlagDefault));
    const Disk before = ReadDisk();

    EXPECT_EQ(Retrieve(), expected);
    EXPECT_THAT(mAssertions.Messages(), UnorderedElementsAre(_, "DeserializeFromFileJSON failed: JSON not well-formed",
                                                             "Preset has invalid Guid (ignored)"));
    // Null.json was skipped but still takes up its name, so the new preset gets the number 2.
    EXPECT_TRUE(mStorage.StorePreset(MakePreset(2, "Null")));
    Disk after = ReadDisk();
    EXPECT_EQ(after.erase("Cache/Null 2.json"), 1u);
    EXPECT_TRUE(after == before);
}

TEST_F(DirBasedStorageTest, APresetKeepsTheFileThatItWasFirstGiven) {
    ASSERT_TRUE(mStorage.StorePreset(MakePreset(1, "$$$/test/Name=Shown")));
    std::filesystem::remove(mBase / "Cache/Shown.json");
    // Shown.json is gone from the disk but stays reserved for GUID 1, so this preset gets "Shown
    // 2.json" and the renamed one goes back to its first file. A space sorts before a dot, which
    // puts "Shown 2.json" first.
    ASSERT_TRUE(mStorage.StorePreset(MakePreset(2, "Shown")));
    ASSERT_TRUE(mStorage.StorePreset(MakePreset(1, "Renamed")));
    EXPECT_THAT(ReadDisk(), ElementsAre(Key("Cache/Shown 2.json"), Key("Cache/Shown.json")));
    EXPECT_THAT(Retrieve(), ElementsAre(MakePreset(2, "Shown"), MakePreset(1, "Renamed")));

    EXPECT_TRUE(mStorage.ErasePreset(MakePreset(1, "")));
    EXPECT_FALSE(mStorage.ErasePreset(MakePreset(1, "")));
    EXPECT_THAT(ReadDisk(), ElementsAre(Key("Cache/Shown 2.json")));
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("Can't find preset file to erase"));
}

TEST_F(DirBasedStorageTest, AFileInTheFoldersPlaceThrowsNothingAndIsKept) {
    qeltest::WriteFile(mBase / "Blocked", "mine");
    EXPECT_THAT(List(PresetCache<MyPresetData>(u"Blocked", u".json")), IsEmpty());
    EXPECT_EQ(ReadDisk(), (Disk{{"Blocked", "mine"}}));
}

} // namespace
} // namespace qelappsupport::presets

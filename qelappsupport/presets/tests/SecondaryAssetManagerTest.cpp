#include <qelappsupport/presets/SecondaryAssetManager.h>

#include <qelcore/threads/Shutdown.h>
#include <tests/support/Files.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstdlib>

namespace qelappsupport::SecondaryAssetManager {
namespace {

using namespace testing;

class SecondaryAssetManagerTest : public Test {
protected:
    const std::string mHome = std::getenv("HOME");
    qeltest::AssertionRecorder mAssertions;
};

TEST_F(SecondaryAssetManagerTest, ATypeKeepsItsFirstFolderAndListsItsFilesInAnyCase) {
    RegisterType(".l\u00FCt", "Looks");
    RegisterType(".L\u00DCT", "Looks");
    EXPECT_EQ(mAssertions.Count(), 0u);
    RegisterType(".L\u00FCt", "looks");
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("This asset type was already registered with a different name."));

    const std::string folder = GetDirectory(".l\u00DCt");
    ASSERT_EQ(folder, mHome + "/Documents/Orvik/Common/Assets/Looks/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    for (const char* name : {"b.l\u00FCt", "a.L\u00DCT", "c.txt", "dl\u00FCt"}) {
        qeltest::WriteFile(folder + name, "");
    }
    EXPECT_THAT(GetAssets(".l\u00FCt").Get(), ElementsAre(folder + "a.L\u00DCT", folder + "b.l\u00FCt"));
}

TEST_F(SecondaryAssetManagerTest, ANamelessOrUnknownTypeHasNoFolderAndNoAssets) {
    RegisterType(".nameless", "");
    for (const char* extension : {".nameless", ".unknown"}) {
        EXPECT_EQ(GetDirectory(extension), "");
        EXPECT_THAT(GetAssets(extension).Get(), IsEmpty());
    }
    constexpr char kUnknown[] = "You are asking for an asset type which was not registered successfully.";
    EXPECT_THAT(mAssertions.Messages(), ElementsAre(kUnknown, kUnknown));
}

TEST_F(SecondaryAssetManagerTest, ASlowSearchIsGivenFiveSecondsAndServesLaterCalls) {
    // The search stalls on the desktop's list of folders until somebody writes it.
    const std::filesystem::path userDirs = mHome + "/.config/user-dirs.dirs";
    std::filesystem::create_directories(userDirs.parent_path());
    ASSERT_EQ(::mkfifo(userDirs.c_str(), 0600), 0);
    qeltest::ManualClock clock;

    RegisterType(".slow", "Slow");
    const auto assets = GetAssets(".slow");
    EXPECT_EQ(clock.AdvanceToNextTimer(), std::chrono::seconds(5));
    EXPECT_THAT(assets.Get(), IsEmpty());
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("Timeout expired when fetching directory"));

    qeltest::WriteFile(userDirs, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(GetDirectory(".slow"), mHome + "/Papers/Orvik/Common/Assets/Slow/");
    std::filesystem::remove(userDirs);
}

TEST_F(SecondaryAssetManagerTest, NothingIsSearchedOnceTheApplicationTerminates) {
    qelcore::threads::StopPreTerminationExecutors();
    RegisterType(".late", "Late");
    EXPECT_THROW(GetDirectory(".late"), qelcore::async::ExecutorIsTerminatedException);
    EXPECT_THROW(GetAssets(".late").Get(), qelcore::async::ExecutorIsTerminatedException);
}

} // namespace
} // namespace qelappsupport::SecondaryAssetManager

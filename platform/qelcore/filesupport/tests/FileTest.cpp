/*
 * Tests paths, folders, streams, safe saving and the well-known folders against the real file
 * system, each test in a temporary folder of its own. Beyond plain results they check what must
 * hold when things go wrong: a full disk, imitated by a limit on file size, a writer killed in
 * mid-save, and threads racing to create one file. Several end by listing the folder, which shows
 * that no temporary file was left behind.
 */
#include <qelcore/filesupport/File.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/CommonDirs.h>
#include <qelcore/filesupport/SafeSave.h>
#include <qelcore/utility/FileUtils.h>
#include <tests/support/Files.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <latch>
#include <thread>

namespace qelcore::filesupport {
namespace {

namespace fs = std::filesystem;
namespace FileUtils = utility::FileUtils;
using namespace std::literals;
using qeltest::ReadFile;
using qeltest::WriteFile;

// The members depend on each other in the order of their declaration. The target's name is given
// as UTF-16 and is not plain ASCII, so the tests that use it also cover the conversion to UTF-8.
class FileSupport : public testing::Test {
protected:
    void Save(std::string_view inBytes, SafeSave::Access inAccess = SafeSave::Access::kAsBefore) const {
        SafeSave save(mFile, inAccess);
        save.Write(inBytes);
        save.Commit();
    }

    const qeltest::TempDir mTemp;
    const Dir mDir{mTemp.Path()};
    const File mFile{mDir, u"fïle.json"};
};

TEST_F(FileSupport, TakesPathsApartAndJoinsThem) {
    EXPECT_EQ(File(Dir("/a/"), "/b").FullPath(), u"/a/b");
    // Covers a trailing separator, the root as its own parent, and relative paths, whose parent
    // must be spelled with dots.
    for (const auto& [path, parent] : {std::pair{"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"a", "."}, {".", ".."}}) {
        EXPECT_EQ(Dir(path).Parent().Path(), parent) << path;
    }
    for (const auto& [path, extension] : {std::pair{"a.b.json", u".json"}, {"d/.json", u".json"}, {"d.x/a", u""}}) {
        EXPECT_EQ(File(path).GetExtension(), extension) << path;
    }
}

TEST_F(FileSupport, ListsAFoldersOwnFilesInOrderAndDeletesThemWithIt) {
    for (const char* name : {"b", ".hidden", "a", "sub/c", "B"}) {
        WriteFile(mTemp / name, "");
    }
    // In byte order "." comes before "B", and "B" before "a". The folder "sub" and the file in it
    // are not listed.
    EXPECT_EQ(mDir.Files(), (std::vector<File>{{mDir, ".hidden"}, {mDir, "B"}, {mDir, "a"}, {mDir, "b"}}));
    // A path that leads to a file is an error, unlike a missing folder, which has no files.
    EXPECT_THROW(Dir(mDir, "a").Files(), dir_exception);
    EXPECT_FALSE(Dir(mDir, "a").Create());

    mDir.Delete();
    EXPECT_FALSE(mDir.Exists());
    EXPECT_TRUE(mDir.Files().empty());
    EXPECT_TRUE(Dir(mDir, "x/y").Create());
}

TEST_F(FileSupport, CreatesRenamesAndDeletesWithoutLosingContent) {
    File file(mDir, "first");
    WriteFile(file.Path(), "new");
    WriteFile(mFile.Path(), "older");
    // The file exists already, and its content must survive; the "new" read back below shows that
    // it did.
    EXPECT_TRUE(file.Create());
    EXPECT_FALSE(File(mDir, "missing/file").Create());

    WriteFile(mTemp / "folder/inside", "");
    // A file cannot replace a folder. The object must keep its old name, or the later Rename would
    // not find the file.
    EXPECT_THROW(file.Rename("folder"), file_exception);
    EXPECT_THROW(File(mDir, "folder").Delete(), file_exception);
    file.Rename(mFile.GetName());
    EXPECT_EQ(file, mFile);
    EXPECT_EQ(ReadFile(mFile.Path()), "new");

    file.Delete();
    EXPECT_NO_THROW(file.Delete());
    EXPECT_THROW(file.Size(), file_exception);
}

TEST_F(FileSupport, WritesAtOffsetsIntoWhatTheFileHolds) {
    WriteFile(mFile.Path(), "abcd");
    OPlatformByteStream stream(mFile);
    stream.SetLength(7);
    stream.WriteBlockAt(5, "Z");
    stream << "X"
           << "Y";
    stream.Close();
    // Growing "abcd" to 7 bytes adds three zeros, and "Z" lands on the second of them. "X" and "Y"
    // then go to positions 0 and 1, as WriteBlockAt does not move the stream's own position.
    EXPECT_EQ(ReadFileIfPresent(mFile), "XYcd\0Z\0"s);

    FileUtils::SimpleWriteStringToFile(mFile.FullPath(), "s");
    EXPECT_EQ(ReadFileIfPresent(mFile), "s");

    fs::create_symlink(mFile.Path(), mTemp / "link");
    // The default mode refuses to open through a symbolic link.
    EXPECT_THROW(OPlatformByteStream(File(mDir, "link")), file_exception);
}

TEST_F(FileSupport, TellsAMissingFileFromAnUnreadableOneAndReadsPastTheStatedLength) {
    EXPECT_EQ(ReadFileIfPresent(mFile), std::nullopt);
    // A folder can be opened for reading, but reading from it fails.
    EXPECT_THROW(ReadFileIfPresent(File(mDir.Path())), file_exception);
    // The system states a length of 0 for this file, so its text arrives only if reading goes on
    // past that.
    EXPECT_TRUE(ReadFileIfPresent(File("/proc/version"))->ends_with("\n"));
}

TEST_F(FileSupport, SafeSaveChangesNothingUntilItIsCommitted) {
    // The object dies at the end of this statement and takes its temporary file with it.
    SafeSave(mFile).Write("abandoned");
    EXPECT_TRUE(mDir.Files().empty());

    Save("old");
    SafeSave save(mFile);
    // Writes through a separate stream, as GetTempFile permits; Commit moves whatever the
    // temporary file then holds.
    FileUtils::SimpleWriteStringToFile(save.GetTempFile().FullPath(), "new");
    EXPECT_NE(save.GetTempFile().GetExtension(), mFile.GetExtension());
    EXPECT_EQ(ReadFile(mFile.Path()), "old");
    save.Commit();
    EXPECT_EQ(ReadFile(mFile.Path()), "new");
    EXPECT_EQ(mDir.Files(), std::vector{mFile});
}

TEST_F(FileSupport, SafeSaveKeepsTheOldFileWhenSpaceRunsOut) {
    Save("old");
    // By default this signal would kill the process at the limit; ignored, it lets the write fail
    // with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    const rlimit small{10, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The text has 19 bytes: the first 10 fit, and the attempt to write the rest fails.
    EXPECT_THROW(Save("more than ten bytes"), file_exception);
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(ReadFile(mFile.Path()), "old");
    EXPECT_EQ(mDir.Files(), std::vector{mFile});
}

TEST_F(FileSupport, SafeSaveShowsAWholeFileAtEveryMomentAndAfterAKill) {
    // They differ in length and letter, so a cut-off or mixed file equals neither.
    const std::string versions[] = {std::string(300'000, 'a'), std::string(200'000, 'b')};
    Save(versions[0]);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::alarm(120);
        // An exception must not leave the child's endless loop, or the child would carry on with
        // the test run as a second copy of it; noexcept ends it there. The alarm ends a child that
        // nobody kills. Counting from 1 makes its first save differ from what is there.
        [&]() noexcept {
            for (std::size_t i = 1;; ++i) {
                Save(versions[i % 2]);
            }
        }();
    }

    // Gives 0 or 1 for a whole version, and 2 for anything else, a missing file included.
    const auto readVersion = [&] { return std::ranges::find(versions, ReadFileIfPresent(mFile)) - versions; };
    std::ptrdiff_t version = 0;
    // Runs until ten switches between versions were seen, a broken state was read, or the writer
    // ended by itself.
    for (int changes = 0; changes < 10 && version < 2 && ::waitpid(writer, nullptr, WNOHANG) == 0;) {
        const std::ptrdiff_t previous = std::exchange(version, readVersion());
        changes += version != previous;
    }
    // Fails if the writer had already ended and been collected by the loop, so it also shows that
    // saving never failed.
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    ::waitpid(writer, nullptr, 0);
    EXPECT_LT(version, 2);
    // The kill may have struck at any point of a save, and the target must still be whole. The
    // folder is not listed here, since a killed writer cannot delete its temporary file.
    EXPECT_LT(readVersion(), 2);
}

TEST_F(FileSupport, SafeSaveKeepsAFilePrivateAndALinkALink) {
    const auto permissions = [&] { return fs::status(mFile.Path()).permissions(); };
    Save("first");
    Save("secret", SafeSave::Access::kOwnerOnly);
    EXPECT_EQ(permissions(), fs::perms(0600));

    fs::rename(mFile.Path(), mTemp / "destination");
    // The target is now a link to the private file. The next save asks for no special access, so
    // it must take over 0600 from the destination and replace that, not the link.
    fs::create_symlink("destination", mFile.Path());
    Save("next");
    EXPECT_EQ(permissions(), fs::perms(0600));
    EXPECT_EQ(ReadFile(mTemp / "destination"), "next");
}

TEST_F(FileSupport, ExactlyOneOfRacingFirstSavesWins) {
    constexpr int kRacers = 8;
    std::latch ready(kRacers);
    std::atomic<int> winners = 0;
    {
        std::vector<std::jthread> racers;
        for (int i = 0; i < kRacers; ++i) {
            racers.emplace_back([&, text = std::to_string(i)] {
                SafeSave save(mFile);
                save.Write(text);
                // No thread commits before all have written, which brings the commits close
                // together.
                ready.arrive_and_wait();
                const bool won = save.CommitIfAbsent();
                winners += won;
                // Whoever loses already finds the winner's complete text, as the name appears only
                // with its content.
                EXPECT_EQ(ReadFile(mFile.Path()) == text, won);
            });
        }
    }
    // The threads were joined at the end of the block above, so the count is final.
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(mDir.Files(), std::vector{mFile});
}

TEST_F(FileSupport, MakesAnyTextASafeName) {
    // Dots stay within a longer name, but ".." alone is replaced. The suffix keeps the zero
    // character in the third text, whose nine illegal characters become nine dashes. The fourth
    // joins a letter and its combining accent into one character.
    const std::pair<UTF16String, UTF16String> cases[] = {
        {u"../a\\b", u"..-a-b"}, {u"..", u"--"}, {u"a\0\n:*?\"<>|"s, u"a---------"}, {u".e\u0301 😀", u".é 😀"}, {},
    };
    for (const auto& [text, expected] : cases) {
        UTF16String name = FileUtils::NormalizePathForSaving(text);
        FileUtils::ReplaceIllegalFileNameCharacters(name, u'-');
        EXPECT_EQ(name, expected);
    }
}

TEST_F(FileSupport, CommonFoldersFollowTheDesktopUnlessASettingRedirectsThem) {
    const config::ScopedSetting company(config::kCompanyName, "Maker");
    const config::ScopedSetting application(config::kClientName, "Cut/Paste");
    ::setenv("HOME", mTemp.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // The relative value set above counts as unset, so the folder falls back to ".config" in the
    // home folder.
    EXPECT_EQ(Dir::PrefDir().Path(), mTemp / ".config/Maker/Cut-Paste");
    EXPECT_EQ(commondirs::UserDocumentsDir().Path(), mTemp / "Documents");
    EXPECT_TRUE(fs::equivalent(commondirs::ApplicationModules().Path(), qeltest::ProgramPath("any").parent_path()));

    ::setenv("XDG_CONFIG_HOME", (mTemp / "xdg").c_str(), 1);
    // Only the first line may count: the second is commented out, and the third names another
    // folder. The space checks that the quoted path is read whole.
    WriteFile(mTemp / "xdg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Meine Dokumente\"\n"
                                            "# XDG_DOCUMENTS_DIR=\"/old\"\n"
                                            "XDG_MUSIC_DIR=\"/music\"\n");
    EXPECT_EQ(Dir::GlobalPrefDir().Path(), mTemp / "xdg");
    EXPECT_EQ(commondirs::UserDocumentsDir().Path(), mTemp / "Meine Dokumente");

    const std::pair<config::Setting, Dir (*)()> redirections[] = {
        {commondirs::kGlobalPreferencesFolder, Dir::GlobalPrefDir},
        {commondirs::kPreferencesFolder, Dir::PrefDir},
        {commondirs::kDocumentsFolder, commondirs::UserDocumentsDir},
        {commondirs::kModulesFolder, commondirs::ApplicationModules},
    };
    for (const auto& [setting, lookUp] : redirections) {
        // Lasts for one round, so each lookup is tested with only its own setting redirected.
        const config::ScopedSetting redirected(setting, "/elsewhere");
        EXPECT_EQ(lookUp().Path(), "/elsewhere") << setting.Key();
    }
}

} // namespace
} // namespace qelcore::filesupport

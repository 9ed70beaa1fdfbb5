/*
 * Exercises registry keys against real files: the fixture points the preferences folder into a
 * temporary directory, where the tests count, damage and replace the JSON files behind the keys.
 * The helpers open a key anew for nearly every access, so what is read back does not hang on the
 * object that wrote it. The later tests add competing processes and a second thread, to show which
 * changes are visible to whom and that none is lost.
 */
#include <qelcore/utility/RegistryKey.h>

#include <qelcore/filesupport/CommonDirs.h>
#include <tests/support/Files.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <thread>

namespace qelcore::utility {
namespace {

namespace fs = std::filesystem;

RegistryKey Open(std::string_view inPath = "key") {
    RegistryKey key;
    key.Create(RegistryRootKey::kCurrentUser, inPath);
    return key;
}

// The default argument is evaluated at each call, so the key is opened afresh every time. An
// absent value and one of another type both give nullopt.
std::optional<std::uint32_t> Number(std::string_view inName, const RegistryKey& inKey = Open()) {
    std::uint32_t number = 0;
    return inKey.GetUInt32Value(inName, number) == kSuccess ? std::optional(number) : std::nullopt;
}

// Runs the function in a child process, which is then killed.
pid_t RunAndDie(const std::function<void()>& inFunction) {
    const pid_t child = ::fork();
    if (child == 0) {
        inFunction();
        // SIGKILL cannot be caught, so no destructor or exit handler runs in the child. It also
        // keeps the child from returning into the test and running the rest of it a second time.
        std::raise(SIGKILL);
    }
    return child;
}

class RegistryKeyTest : public testing::Test {
protected:
    std::vector<fs::path> KeyFiles() const {
        std::vector<fs::path> files(fs::recursive_directory_iterator(mRoot.Path()), {});
        // Only the JSON files count as keys; whatever else lies in the folder is left out.
        std::erase_if(files, [](const fs::path& inFile) { return inFile.extension() != ".json"; });
        return files;
    }

    // Must stay ahead of mFolder, whose initializer uses it. Members are destroyed in reverse, so
    // the setting ends before the directory object does.
    const qeltest::TempDir mRoot;
    const config::ScopedSetting mFolder{filesupport::commondirs::kGlobalPreferencesFolder,
                                        (mRoot / "home/config").string()};
};

TEST_F(RegistryKeyTest, AValueIsReadOnlyAsItsOwnType) {
    const RegistryKey key = Open();
    ASSERT_EQ(key.SetUInt32Value("number", 0xFFFFFFFF), kSuccess);
    ASSERT_EQ(key.SetBooleanValue("flag", true), kSuccess);
    // The text spells a boolean on purpose: a reader that converted between types would accept it
    // as a flag below.
    ASSERT_EQ(key.SetStringValue("text", "true"), kSuccess);

    bool flag = false;
    UTF8String text = "as it was";
    EXPECT_EQ(Number("flag"), std::nullopt);
    EXPECT_NE(key.GetBooleanValue("text", flag), kSuccess);
    EXPECT_NE(key.GetStringValue("number", text), kSuccess);
    // A failed read must leave the caller's variable as it was.
    EXPECT_EQ(std::pair(flag, text), std::pair(false, UTF8String("as it was")));

    EXPECT_EQ(Number("number"), 0xFFFFFFFF);
    EXPECT_EQ(key.GetBooleanValue("flag", flag), kSuccess);
    EXPECT_EQ(key.GetStringValue("text", text), kSuccess);
    EXPECT_EQ(std::pair(flag, text), std::pair(true, UTF8String("true")));

    EXPECT_EQ(key.DeleteValue("number"), kSuccess);
    // Deleting a value that is already gone counts as success.
    EXPECT_EQ(key.DeleteValue("number"), kSuccess);
    EXPECT_EQ(Number("number"), std::nullopt);
}

TEST_F(RegistryKeyTest, APathIsOnlyAName) {
    const std::string paths[] = {"",    "../../../out", mRoot / "abs",         R"(a\b)",
                                 "a/b", {"a\0b", 3},    std::string(5000, 'x')};
    // All paths are written before any is read, so two that shared a file would show: if a\b and
    // a/b were one key, its 3 would by now be a 4.
    for (std::uint32_t i = 0; i < std::size(paths); ++i) {
        EXPECT_EQ(Open(paths[i]).SetUInt32Value("n", i), kSuccess);
    }
    for (std::uint32_t i = 0; i < std::size(paths); ++i) {
        EXPECT_EQ(Number("n", Open(paths[i])), i);
    }
    EXPECT_EQ(KeyFiles().size(), std::size(paths));
    for (const fs::path& file : KeyFiles()) {
        // Neither the climbing path nor the absolute one may place a file outside the registry
        // folder.
        EXPECT_EQ(file.parent_path(), mRoot / "home/config/qelcore/registry");
    }
}

TEST_F(RegistryKeyTest, ADamagedKeyIsEmptyAndAnUnreadableOneIsLeftAlone) {
    Open().SetUInt32Value("n", 1);
    const fs::path file = KeyFiles().at(0);
    // In turn: no content, a cut object, an array instead of an object, a number below the range,
    // one just above it (2^32), and a byte that is not UTF-8. Each round ends with a successful
    // write, which shows that damage does not block the key for good.
    for (const char* const damage : {"", R"({"n": 1)", "[1]", R"({"n": -1})", R"({"n": 4294967296})", "\xFF"}) {
        qeltest::WriteFile(file, damage);
        EXPECT_EQ(Number("n"), std::nullopt) << damage;
        EXPECT_EQ(Open().SetUInt32Value("n", 2), kSuccess);
        EXPECT_EQ(Number("n"), 2u);
    }

    fs::remove(file);
    fs::create_symlink(file, file); // a loop, which not even root can read
    EXPECT_EQ(Number("n"), std::nullopt);
    // Here the write has to fail, unlike after damage: starting over would discard contents that
    // merely could not be read. The link must survive as well, which a write by renaming over it
    // would not allow.
    EXPECT_NE(Open().SetUInt32Value("n", 3), kSuccess);
    EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(RegistryKeyTest, ProcessesThatWriteAtOnceAndAreKilledLoseNothing) {
    constexpr std::uint32_t kWriters = 3;
    constexpr std::uint32_t kValues = 12;
    std::vector<pid_t> writers;
    for (std::uint32_t first = 0; first < kWriters; ++first) {
        writers.push_back(RunAndDie([first] {
            // The writers interleave within one key: the first sets 0, 3, 6 and 9, the second 1,
            // 4, 7 and 10. A writer that saved a stale copy of the key would erase its neighbours'
            // values.
            for (std::uint32_t value = first; value < kValues; value += kWriters) {
                while (Open().SetUInt32Value(std::to_string(value), value) != kSuccess) {
                    // On a very slow disk a writer gives up waiting for its turn.
                }
            }
        }));
    }
    for (const pid_t writer : writers) {
        ::waitpid(writer, nullptr, 0);
    }
    for (std::uint32_t value = 0; value < kValues; ++value) {
        EXPECT_EQ(Number(std::to_string(value)), value);
    }
}

TEST_F(RegistryKeyTest, DelayedChangesAreThisThreadsUntilTheOutermostScopeEnds) {
    Open().SetUInt32Value("old", 1);
    {
        const ScDelayFlushingChangesToOS outer;
        {
            const ScDelayFlushingChangesToOS inner;
            Open().DeleteValue("old");
            Open().SetUInt32Value("new", 2);
        }
        // The inner scope has ended, yet nothing is flushed: this thread sees its own pending
        // changes, while the thread below still finds the old state.
        EXPECT_EQ(Number("old"), std::nullopt);
        EXPECT_EQ(Number("new"), 2u);
        std::thread([] {
            EXPECT_EQ(Number("old"), 1u);
            EXPECT_EQ(Number("new"), std::nullopt);
            // Stored while the outer scope still holds changes back. The flush must merge those
            // into the key as it then stands, or this value would vanish.
            Open().SetUInt32Value("other", 3);
        }).join();
    }
    EXPECT_EQ(Number("old"), std::nullopt);
    EXPECT_EQ(Number("new"), 2u);
    EXPECT_EQ(Number("other"), 3u);
}

} // namespace
} // namespace qelcore::utility

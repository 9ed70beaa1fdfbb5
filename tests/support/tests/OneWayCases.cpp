// Cases that pass only in a process and a home folder of their own, as many of the project's do: each takes a state
// that lasts until the process ends, and each expects an empty home. With the variable below set, one of them dies.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

namespace fs = std::filesystem;

void TakeTheProcessAndTheHome() {
    static bool sTaken = false;
    EXPECT_FALSE(std::exchange(sTaken, true)) << "another case ran in this process";
    const fs::path home = std::getenv("HOME");
    EXPECT_TRUE(fs::is_empty(home)) << "another case left a file in " << home;
    std::ofstream(home / "taken") << "by a case";
}

TEST(OneWay, First) {
    TakeTheProcessAndTheHome();
}

TEST(OneWay, Second) {
    TakeTheProcessAndTheHome();
}

TEST(OneWay, MayCrash) {
    TakeTheProcessAndTheHome();
    if (std::getenv("ONE_WAY_CRASH") != nullptr) {
        std::raise(SIGKILL); // which no sanitizer turns into an exit code
    }
}

// Runs only when disabled cases are asked for.
TEST(OneWay, DISABLED_Unfinished) {
    TakeTheProcessAndTheHome();
}

TEST(Elsewhere, Third) {
    TakeTheProcessAndTheHome();
}

} // namespace

#include <tests/support/Files.h>
#include <tests/support/src/CaseProcesses.h>

#include <gmock/gmock.h>

#include <csignal>

int main(int argc, char** argv) {
    const qeltest::IsolatedHome home;
    // A loopback server may write to a connection that the client has dropped.
    std::signal(SIGPIPE, SIG_IGN);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::string> arguments(argv, argv + argc);
    testing::InitGoogleMock(&argc, argv);
    if (const std::optional<int> exitCode = qeltest::RunCasesApart(arguments)) {
        return *exitCode;
    }
    return RUN_ALL_TESTS();
}

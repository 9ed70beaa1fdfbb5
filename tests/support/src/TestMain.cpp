#include <tests/support/Files.h>

#include <gmock/gmock.h>

#include <csignal>

int main(int argc, char** argv) {
    const qeltest::IsolatedHome home;
    // A loopback server may write to a connection that the client has dropped.
    std::signal(SIGPIPE, SIG_IGN);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <tests/support/CertificateAuthority.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/LoopbackServer.h>

#include <gtest/gtest.h>

namespace qeltest {
namespace {

// A way to leave that BusyHost.cpp knows, and the numbers of the states from which it is tried.
struct Way {
    const char* mName;
    std::vector<int> mStates;
};

class ExitTest : public testing::TestWithParam<Way> {};

TEST_P(ExitTest, WithTasksAndRequestsInFlightNeitherCrashesNorHangs) {
    LoopbackServer server;
    server.On("GET", "/answered", HttpReply{});
    server.Hold([](const HttpRequest& inRequest) { return inRequest.mPath == "/held"; });

    for (const int state : GetParam().mStates) {
        const Outcome outcome = RunProgram("e2e_busy_host", {GetParam().mName, std::to_string(state), server.Url(),
                                                             CertificateAuthority::Get().File()});
        ASSERT_EQ(outcome.mExitCode, 42) << "from state " << state << outcome;
        EXPECT_EQ(outcome.mErr, "") << "from state " << state;
    }
}

const Way kWays[] = {
    {"exit", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"exit_from_task", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"quit", {1, 3, 5, 7}},
    {"quit_from_task", {1, 3, 5, 7}},
    {"fast_exit", {1, 3, 5, 7}},
};

INSTANTIATE_TEST_SUITE_P(, ExitTest, testing::ValuesIn(kWays), [](const auto& inInfo) { return inInfo.param.mName; });

} // namespace
} // namespace qeltest

// A host with a few self-tests. It runs each of its arguments as a console command and prints the result.

#include <qelcore/console/Console.h>
#include <utest/TestBase.h>

#include <gmock/gmock.h>

#include <span>
#include <stdexcept>

namespace {

namespace console = qelcore::console;

using Good = utest::TestBase;
using Bad = utest::TestBase;
using Numbers = utest::ParamTestBase<int>;

TEST_F(Good, Passes) {}

TEST_F(Good, CannotStartAnotherRun) {
    EXPECT_EQ(console::ExecuteCommand(u"test.run Passes", console::UTF16Out()), 1);
}

TEST_F(Bad, Fails) {
    ADD_FAILURE() << "as intended";
}

TEST_F(Bad, Throws) {
    throw std::runtime_error("thrown");
}

TEST_F(Bad, MissesACall) {
    testing::MockFunction<void()> function;
    EXPECT_CALL(function, Call());
}

TEST_P(Numbers, ArePositive) {
    EXPECT_GT(GetParam(), 0);
}
INSTANTIATE_TEST_SUITE_P(Small, Numbers, testing::Values(1, 2));

struct BadTearDown : utest::TestBase {
    static void TearDownTestSuite() { ADD_FAILURE(); }
};

TEST_F(BadTearDown, FollowsACleanCase) {}

} // namespace

int main(int argc, char** argv) {
    for (const char* const command : std::span(argv, static_cast<std::size_t>(argc)).subspan(1)) {
        const int result = console::ExecuteCommand(qelcore::string::UTF8to16(command), console::UTF16Out());
        console::UTF16Out() << command << " => " << result << qelcore::EndLine;
    }
}

// A host that ships a self-test of its own beside the library's: it links with nothing but the library's self-tests.
#include <utest/TestBase.h>

namespace {

class HostSelfTest : public utest::TestBase {};

TEST_F(HostSelfTest, Passes) {}

} // namespace

int main() {}

// Fixtures for self-tests: GoogleTest cases that ship in a library and run inside a host.
//
// Linking the runner adds two console commands:
//
//     test.list            names every case
//     test.run [FILTER]    runs every case, or those that the filter selects; fails if one fails or none is selected
//
// A filter is a GoogleTest filter ("Suite.*", "*Parse*:-*Slow*"). A bare name (no dot, no wildcard) selects the suite
// or the case of that name. A process may run its self-tests any number of times, one run at a time.
#pragma once

#include <gtest/gtest.h>

namespace utest {

class TestBase : public testing::Test {};

template <typename Param>
class ParamTestBase : public TestBase, public testing::WithParamInterface<Param> {};

} // namespace utest

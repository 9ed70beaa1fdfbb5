// Runs and lists the GoogleTest cases of the process. Any thread, one call at a time: a call made while another is
// under way, also by a case, is refused and answers false.
#pragma once

#include <qelcore/console/OutputStream.h>

#include <string_view>

namespace utest {

// True if the filter selected a case and nothing failed. An empty filter selects every case.
bool RunTests(std::string_view inFilter, qelcore::UTF16OutputStream& ioOutput);

bool ListTests(qelcore::UTF16OutputStream& ioOutput);

} // namespace utest

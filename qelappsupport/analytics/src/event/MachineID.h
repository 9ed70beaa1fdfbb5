// The two random values that all of a company's applications share on one machine: the identifier that events carry,
// and the salt of private values' hashes, which never leaves the machine. Each is created at its first use and kept in
// a file in the company's preferences folder. Threads and processes that race to create one all get the same.
#pragma once

#include <string_view>

namespace qelappsupport::analytics {

// Once there is a value, it lasts as long as the process and asking takes no lock. While the file can be neither read
// nor created, each call tries again, asserts and answers empty.
std::string_view GetCachedMachineID();
std::string_view GetCachedPrivacySalt();

} // namespace qelappsupport::analytics

// What the operating system knows about the calling thread.
#pragma once

#include <string>

namespace qelcore::threads {

// Whether the process began with this thread.
bool IsInitialThread();

// The system may keep only the start of the name.
void SetSystemThreadName(const std::string& inName);
std::string GetSystemThreadName();

} // namespace qelcore::threads

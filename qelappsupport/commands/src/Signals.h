// What the fault commands need to know of the system's signals.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qelappsupport::commands {

// The names of the standard signals in order of their numbers, which begin at 1.
std::vector<std::string> GetSignalNames();

// Holds back every signal from the calling thread while the function runs.
void CallWithSignalsBlocked(const std::function<void()>& inFunction) noexcept;

} // namespace qelappsupport::commands

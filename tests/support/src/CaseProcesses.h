// Runs the cases of a test program one by one, each in a process of its own, as CTest does. Many cases leave state
// that lasts until the process ends (one `Application` a process, a network stopped for good, settings read once), so
// a program that is run whole, by a person, with a filter or under a debugger, hands each selected case to a new copy
// of itself, in a home folder of its own, and reports the cases as one run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qeltest {

// The environment variable that keeps every case in this one process, as a search for a leak between cases wants.
inline constexpr char kOneProcessVariable[] = "QELTEST_ONE_PROCESS";

// `inArguments` is the command line as `main` received it, before the framework took its flags out; call it after
// the framework has read them, before any thread starts. Empty when this process should run its cases itself: the run
// lists cases, asks for help, is a death test's child, runs at most one case once (as CTest does), or
// `kOneProcessVariable` is set. Otherwise runs each selected case, and each repetition of it, as `program ARGUMENTS
// --gtest_repeat=1 --gtest_filter=CASE` with standard input closed, prints one line for each and the whole output of
// those that fail, and gives the program's exit code. Such a run writes no `--gtest_output` report, and keeps the
// listed order of the cases under `--gtest_shuffle`.
std::optional<int> RunCasesApart(const std::vector<std::string>& inArguments);

} // namespace qeltest

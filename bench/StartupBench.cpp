// What the library adds to the life of a process: a host that starts it and quits, against an empty program that loads
// the same third-party libraries.

#include <bench/support/Comparison.h>

#include <tests/support/ChildProcess.h>

namespace {

void RunToEnd(benchmark::State& ioState, std::string_view inProgram) {
    for ([[maybe_unused]] auto iteration : ioState) {
        if (qeltest::RunProgram(inProgram).mExitCode != 0) {
            ioState.SkipWithError("the program failed");
            break;
        }
    }
}

const qelbench::Comparison kStartup{"startup", 2.0,
                                    [](benchmark::State& ioState) { RunToEnd(ioState, "startup_host"); },
                                    [](benchmark::State& ioState) { RunToEnd(ioState, "empty_program"); }};

} // namespace

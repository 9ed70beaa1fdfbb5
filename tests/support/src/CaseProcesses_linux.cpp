#include <tests/support/src/CaseProcesses.h>

#include <tests/support/Files.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace qeltest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool AsksForHelp(const std::vector<std::string>& inArguments) {
    return std::ranges::any_of(inArguments, [](std::string_view inArgument) {
        return inArgument == "--help" || inArgument == "-h" || inArgument == "-?" || inArgument == "/?" ||
               inArgument == "--gtest_help";
    });
}

// A filter without wildcards, alternatives or exclusions names one case at most.
bool NamesOneCase(std::string_view inFilter) {
    return inFilter.find_first_of("*?:-") == std::string_view::npos;
}

// The environment of another run of this program. A report named there would be overwritten by every process, and a
// case's process that saw the shards would skip its case.
std::vector<std::string> Environment(bool inForCase) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        const bool isShard = name == "GTEST_SHARD_INDEX" || name == "GTEST_TOTAL_SHARDS";
        if (name != "GTEST_OUTPUT" && !(inForCase && isShard)) {
            entries.emplace_back(text);
        }
    }
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& inTexts) {
    std::vector<char*> pointers;
    for (std::string& text : inTexts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs this program again and waits for its end; both output streams go to `inOutput`, or only the standard output
// if `inKeepErrors`. A file rather than a pipe, since a grandchild that outlives the case may hold a pipe open.
int RunSelf(std::vector<std::string> inArguments, std::vector<std::string> inEnvironment, const fs::path& inOutput,
            bool inKeepErrors) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::vector<char*> argv = Pointers(inArguments);
    const std::vector<char*> envp = Pointers(inEnvironment);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int input = ::open("/dev/null", O_RDONLY);
        const int output = ::open(inOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0) {
            ::_exit(127);
        }
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        if (!inKeepErrors) {
            ::dup2(output, STDERR_FILENO);
        }
        ::execve(self.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        }
    }
    return status;
}

// The arguments for another run of this program: the caller's, without a report.
std::vector<std::string> ArgumentsWithout(const std::vector<std::string>& inArguments, std::string_view inPrefix) {
    std::vector<std::string> arguments;
    for (const std::string& argument : inArguments) {
        if (!argument.starts_with(inPrefix)) {
            arguments.push_back(argument);
        }
    }
    return arguments;
}

// The cases that the caller's flags select, in the framework's order.
std::vector<std::string> ListCases(const std::vector<std::string>& inArguments, const fs::path& inFolder) {
    std::vector<std::string> arguments = ArgumentsWithout(inArguments, "--gtest_output");
    arguments.emplace_back("--gtest_list_tests");
    const fs::path listing = inFolder / "cases";
    const int status = RunSelf(arguments, Environment(false), listing, true);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("listing the cases failed");
    }
    // "Suite.  # TypeParam = ..." lines name a suite, and indented "Case  # GetParam() = ..." lines its cases.
    std::vector<std::string> cases;
    std::istringstream lines(ReadFile(listing));
    std::string suite;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            continue;
        }
        if (line.front() != ' ') {
            suite = line.substr(0, line.find(' '));
        } else if (const std::size_t start = line.find_first_not_of(' '); start != std::string::npos) {
            cases.push_back(suite + line.substr(start, line.find(' ', start) - start));
        }
    }
    return cases;
}

// Whether the framework counts the case as disabled: its suite's or its own name begins with "DISABLED_", also after a
// parameterised prefix or before a parameter's index.
bool IsDisabled(std::string_view inCase) {
    const auto isDisabledName = [](std::string_view inName) {
        return inName.starts_with("DISABLED_") || inName.find("/DISABLED_") != std::string_view::npos;
    };
    const std::size_t dot = inCase.find('.');
    return isDisabledName(inCase.substr(0, dot)) || isDisabledName(inCase.substr(dot + 1));
}

std::optional<int> ReadCount(const char* inVariable) {
    const char* text = std::getenv(inVariable);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The listing names every case that the filter matches. The framework leaves out the disabled cases and those of the
// other shards only when it runs them, so the same are left out here: the enabled cases are numbered in the listed
// order, and a shard runs those whose number leaves its index when divided by the count of shards.
std::vector<std::string> CasesToRun(const std::vector<std::string>& inListed) {
    const std::optional<int> shards = ReadCount("GTEST_TOTAL_SHARDS");
    const std::optional<int> index = ReadCount("GTEST_SHARD_INDEX");
    const bool isSharded = shards && index && *shards > 1 && *index >= 0 && *index < *shards;
    std::vector<std::string> cases;
    int enabled = 0;
    for (const std::string& name : inListed) {
        if (!GTEST_FLAG_GET(also_run_disabled_tests) && IsDisabled(name)) {
            continue;
        }
        if (!isSharded || enabled % *shards == *index) {
            cases.push_back(name);
        }
        ++enabled;
    }
    return cases;
}

std::string Describe(int inStatus) {
    if (WIFSIGNALED(inStatus)) {
        return "killed by signal " + std::to_string(WTERMSIG(inStatus)) + " (" + ::strsignal(WTERMSIG(inStatus)) + ")";
    }
    return "exit code " + std::to_string(WEXITSTATUS(inStatus));
}

std::string Count(std::size_t inCount) {
    return std::to_string(inCount) + (inCount == 1 ? " test" : " tests");
}

void PrintList(std::string_view inMark, const std::vector<std::string>& inCases) {
    if (inCases.empty()) {
        return;
    }
    std::cout << inMark << Count(inCases.size()) << ", listed below:\n";
    for (const std::string& name : inCases) {
        std::cout << inMark << name << '\n';
    }
}

// Runs each case once, in order, and prints a summary. False if one failed.
bool RunOnce(const std::vector<std::string>& inArguments, const std::vector<std::string>& inCases,
             const fs::path& inFolder) {
    const Clock::time_point start = Clock::now();
    std::cout << "[==========] Running " << Count(inCases.size()) << ", each in a process of its own.\n";
    std::vector<std::string> skipped;
    std::vector<std::string> failed;
    std::size_t ran = 0;
    std::vector<std::string> base = ArgumentsWithout(inArguments, "--gtest_output");
    base.emplace_back("--gtest_repeat=1");
    for (const std::string& name : inCases) {
        std::cout << "[ RUN      ] " << name << std::endl;
        std::vector<std::string> arguments = base;
        arguments.push_back("--gtest_filter=" + name);
        const fs::path output = inFolder / "output";
        const Clock::time_point caseStart = Clock::now();
        const int status = RunSelf(arguments, Environment(true), output, false);
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - caseStart).count();
        const std::string text = ReadFile(output);
        ++ran;
        // The framework's summary, which it prints also when it is brief, says whether the case did run.
        const bool wasSkipped = text.find("[  SKIPPED ] 1 test,") != std::string::npos;
        const bool didRun = wasSkipped || text.find("[  PASSED  ] 1 test.") != std::string::npos;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && didRun) {
            if (wasSkipped) {
                skipped.push_back(name);
            }
            std::cout << (wasSkipped ? "[  SKIPPED ] " : "[       OK ] ") << name << " (" << milliseconds << " ms)\n";
            continue;
        }
        failed.push_back(name);
        std::cout << text << (text.ends_with('\n') || text.empty() ? "" : "\n") << "[  FAILED  ] " << name << " ("
                  << milliseconds << " ms), "
                  << (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "not run" : Describe(status))
                  << "; alone: " << inArguments.front() << " --gtest_filter=" << name << std::endl;
        if (GTEST_FLAG_GET(fail_fast)) {
            break;
        }
    }

    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::cout << "[==========] " << Count(ran) << " ran. (" << total << " ms total)\n"
              << "[  PASSED  ] " << Count(ran - failed.size() - skipped.size()) << ".\n";
    PrintList("[  SKIPPED ] ", skipped);
    PrintList("[  FAILED  ] ", failed);
    if (ran < inCases.size()) {
        std::cout << "[  ABORTED ] " << Count(inCases.size() - ran) << " not run after the first failure.\n";
    }
    if (!failed.empty()) {
        std::cout << '\n' << failed.size() << (failed.size() == 1 ? " FAILED TEST" : " FAILED TESTS") << '\n';
    }
    std::cout.flush();
    return failed.empty();
}

} // namespace

std::optional<int> RunCasesApart(const std::vector<std::string>& inArguments) {
    const char* oneProcess = std::getenv(kOneProcessVariable);
    const int repeat = GTEST_FLAG_GET(repeat);
    if ((oneProcess != nullptr && *oneProcess != '\0') || GTEST_FLAG_GET(list_tests) || AsksForHelp(inArguments) ||
        !GTEST_FLAG_GET(internal_run_death_test).empty() || (repeat == 1 && NamesOneCase(GTEST_FLAG_GET(filter)))) {
        return std::nullopt;
    }
    const TempDir folder;
    const std::vector<std::string> cases = CasesToRun(ListCases(inArguments, folder.Path()));
    if (cases.size() < (repeat == 1 ? 2U : 1U)) {
        return std::nullopt;
    }
    // A negative count repeats until the run is stopped, as the framework does.
    bool passed = true;
    for (int iteration = 1; repeat < 0 || iteration <= repeat; ++iteration) {
        if (repeat != 1) {
            std::cout << "\nRepeating all tests (iteration " << iteration << ") . . .\n\n";
        }
        passed = RunOnce(inArguments, cases, folder.Path()) && passed;
        if (!passed && GTEST_FLAG_GET(fail_fast)) {
            break;
        }
    }
    return passed ? 0 : 1;
}

} // namespace qeltest

#include <utest/src/Runner.h>

#include <boost/algorithm/string/split.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace utest {
namespace {

using qelcore::EndLine;
using qelcore::UTF16OutputStream;

std::string FullName(const testing::TestInfo& inCase) {
    return fmt::format("{}.{}", inCase.test_suite_name(), inCase.name());
}

// Writes the course of one run, and judges it. GoogleTest's own verdict will not do: it passes a run of no cases, and
// holds a failure outside any case against every later run.
class Reporter final : public testing::EmptyTestEventListener {
public:
    explicit Reporter(UTF16OutputStream& ioOutput) : mOutput(ioOutput) { Listeners().Append(this); }
    ~Reporter() override { Listeners().Release(this); }

    bool Conclude(std::string_view inFilter) {
        if (mStarted == 0) {
            Print(fmt::format("[  FAILED  ] No test matches \"{}\".", inFilter));
            return false;
        }
        Print(fmt::format("[==========] {} run, {} failed.", mStarted, mFailedCases.size()));
        for (const std::string& name : mFailedCases) {
            Print("[  FAILED  ] " + name);
        }
        Print(mAnyFailure ? "[  FAILED  ]" : "[  PASSED  ]");
        return !mAnyFailure;
    }

private:
    static testing::TestEventListeners& Listeners() { return testing::UnitTest::GetInstance()->listeners(); }

    void OnTestStart(const testing::TestInfo& inCase) override {
        ++mStarted;
        Print("[ RUN      ] " + FullName(inCase));
    }

    // Runs on whichever thread made the check.
    void OnTestPartResult(const testing::TestPartResult& inResult) override {
        if (inResult.failed()) {
            mAnyFailure = true;
            Print(fmt::format("{}:{}: Failure\n{}", inResult.file_name() ? inResult.file_name() : "unknown file",
                              inResult.line_number(), inResult.message()));
        }
    }

    void OnTestEnd(const testing::TestInfo& inCase) override {
        const testing::TestResult& result = *inCase.result();
        if (result.Failed()) {
            mFailedCases.push_back(FullName(inCase));
        }
        const char* const verdict = result.Failed() ? "  FAILED  " : result.Skipped() ? "  SKIPPED " : "       OK ";
        Print(fmt::format("[{}] {} ({} ms)", verdict, FullName(inCase), result.elapsed_time()));
    }

    void Print(std::string_view inLine) {
        const std::lock_guard lock(mMutex);
        mOutput << inLine << EndLine;
    }

    std::mutex mMutex; // Guards mOutput.
    UTF16OutputStream& mOutput;
    std::atomic<bool> mAnyFailure = false;
    int mStarted = 0;
    std::vector<std::string> mFailedCases;
};

// The sole use of GoogleTest, which is set up on the first.
class Turn {
public:
    explicit Turn(UTF16OutputStream& ioOutput) : mGranted(!sTaken.exchange(true)) {
        if (!mGranted) {
            ioOutput << "The self-tests are already running." << EndLine;
            return;
        }
        static std::once_flag sSetUp;
        std::call_once(sSetUp, [] {
            testing::InitGoogleMock();
            auto& listeners = testing::UnitTest::GetInstance()->listeners();
            const std::unique_ptr<testing::TestEventListener> printer(
                listeners.Release(listeners.default_result_printer()));
        });
    }

    ~Turn() {
        if (mGranted) {
            sTaken = false;
        }
    }

    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    explicit operator bool() const { return mGranted; }

private:
    static inline constinit std::atomic<bool> sTaken = false;
    const bool mGranted;
};

// Makes each of the patterns that is a bare name match the suite or the case of that name, parameterised or not.
std::string ExpandBareNames(std::string_view inPatterns) {
    std::vector<std::string> patterns;
    boost::split(patterns, inPatterns, [](char inCharacter) { return inCharacter == ':'; });
    for (std::string& pattern : patterns) {
        if (!pattern.empty() && pattern.find_first_of("*?.") == std::string::npos) {
            pattern = fmt::format("{0}.*:*/{0}.*:*.{0}:*.{0}/*", pattern);
        }
    }
    return fmt::to_string(fmt::join(patterns, ":"));
}

std::string ToGoogleTestFilter(std::string_view inFilter) {
    const std::size_t dash = inFilter.find('-');
    const std::string_view wanted = inFilter.substr(0, dash);
    const std::string filter = wanted.empty() ? "*" : ExpandBareNames(wanted);
    return dash == inFilter.npos ? filter : filter + '-' + ExpandBareNames(inFilter.substr(dash + 1));
}

} // namespace

bool RunTests(std::string_view inFilter, UTF16OutputStream& ioOutput) {
    const Turn turn(ioOutput);
    if (!turn) {
        return false;
    }
    GTEST_FLAG_SET(filter, ToGoogleTestFilter(inFilter));
    Reporter reporter(ioOutput);
    [[maybe_unused]] const int verdict = RUN_ALL_TESTS();
    return reporter.Conclude(inFilter);
}

bool ListTests(UTF16OutputStream& ioOutput) {
    const Turn turn(ioOutput);
    if (!turn) {
        return false;
    }
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (int suiteIndex = 0; suiteIndex < tests.total_test_suite_count(); ++suiteIndex) {
        const testing::TestSuite& suite = *tests.GetTestSuite(suiteIndex);
        for (int caseIndex = 0; caseIndex < suite.total_test_count(); ++caseIndex) {
            ioOutput << FullName(*suite.GetTestInfo(caseIndex)) << EndLine;
        }
    }
    return true;
}

} // namespace utest

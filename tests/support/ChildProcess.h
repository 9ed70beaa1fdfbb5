// Runs a program and watches it end. The child inherits the test's environment (and so its isolated home), has default
// signal handling, leaves no core file, and dies with the thread that started it.
#pragma once

#include <tests/support/Patience.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qeltest {

using Environment = std::map<std::string, std::string>;

struct Outcome {
    int mExitCode = -1;     // -1 if a signal ended the child
    int mSignal = 0;        // 0 if it exited
    bool mTimedOut = false; // it was killed because it did not end in time
    long mPeakMemoryKiB = 0;
    std::string mOut;
    std::string mErr;

    // Whether either stream holds the text.
    bool Printed(std::string_view inText) const;
};

std::ostream& operator<<(std::ostream& ioStream, const Outcome& inOutcome);

// Use one object from one thread. Its output is read only while one of the Wait functions runs.
class ChildProcess {
public:
    // A program without a folder is looked up in PATH. `inEnvironment` adds to the inherited variables.
    explicit ChildProcess(const std::filesystem::path& inProgram, const std::vector<std::string>& inArguments = {},
                          const Environment& inEnvironment = {});

    // Kills a child that is still running.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t ID() const { return mID; }
    void Signal(int inSignal) const;

    // Writes to the child's standard input.
    void Send(std::string_view inText) const;

    // Waits until either stream holds the text. False if the child ended or the time ran out first.
    bool WaitForOutput(std::string_view inText, std::chrono::milliseconds inLimit = kPatience);

    // The standard output read so far.
    const std::string& Out() const { return mOutcome.mOut; }

    // Closes the child's standard input and waits for its end; kills it when the time runs out.
    Outcome Wait(std::chrono::milliseconds inLimit = kPatience);

private:
    // Takes the next output. False once the child has ended and all is read, or at the deadline.
    bool ReadMore(std::chrono::steady_clock::time_point inDeadline);
    void Reap();

    pid_t mID = -1;
    int mExitFD = -1; // readable once the child has ended; -1 once it is reaped
    int mInFD = -1;
    int mOutFD = -1;
    int mErrFD = -1;
    Outcome mOutcome;
};

// Runs a program of this build to its end.
Outcome RunProgram(std::string_view inName, const std::vector<std::string>& inArguments = {},
                   const Environment& inEnvironment = {});

} // namespace qeltest

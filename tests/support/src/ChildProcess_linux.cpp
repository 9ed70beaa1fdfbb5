/*
 * Runs a program as a child with pipes on its standard streams, and gathers its output and its end
 * in an Outcome. The constructor forks and executes. ReadMore does one round of polling over both
 * output pipes and the child's pidfd; WaitForOutput and Wait repeat it until the text appears, the
 * child ends or time runs out. An open mExitFD means that the child has not been reaped, and
 * Signal, ReadMore and Reap all depend on that. The destructor kills and reaps a child that is
 * still there.
 */
#include <tests/support/ChildProcess.h>

#include <tests/support/Files.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ostream>
#include <system_error>
#include <utility>

namespace qeltest {
namespace {

using Clock = std::chrono::steady_clock;

// Wrap the system call directly, so that nothing can change errno before it is read here.
template <typename T>
T Check(T inResult, const char* inCall) {
    if (inResult < 0) {
        throw std::system_error(errno, std::generic_category(), inCall);
    }
    return inResult;
}

// Leaves -1 behind, so a second call does nothing and cannot close a number that the kernel has
// since given to another file.
void Close(int& ioFD) {
    if (ioFD >= 0) {
        ::close(std::exchange(ioFD, -1));
    }
}

// Owns both ends until Take hands one over; end 0 reads and end 1 writes. O_CLOEXEC keeps the
// originals out of the new program, while the copies made by dup2 stay open there.
struct Pipe {
    Pipe() { Check(::pipe2(mEnds.data(), O_CLOEXEC), "pipe2"); }
    ~Pipe() {
        Close(mEnds[0]);
        Close(mEnds[1]);
    }
    int Take(std::size_t inEnd) { return std::exchange(mEnds[inEnd], -1); }

    std::array<int, 2> mEnds{-1, -1};
};

std::vector<std::string> MergeEnvironment(const Environment& inAdded) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An inherited entry is dropped if inAdded sets the same name, so the child never sees two
        // values for it.
        if (!inAdded.contains(text.substr(0, text.find('=')))) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : inAdded) {
        entries.push_back(name + '=' + value);
    }
    return entries;
}

// Builds the null-terminated array that exec expects. It points into inTexts, which must outlive
// it and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& inTexts) {
    std::vector<char*> pointers;
    pointers.reserve(inTexts.size() + 1);
    for (std::string& text : inTexts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void ReadInto(int& ioFD, std::string& ioText) {
    std::array<char, 16384> buffer;
    const ssize_t count = ::read(ioFD, buffer.data(), buffer.size());
    if (count > 0) {
        // Zero means end of file. Closing sets the descriptor to -1, which takes it out of later
        // polls; after EINTR it stays open for the next round.
        ioText.append(buffer.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
        Close(ioFD);
    }
}

} // namespace

bool Outcome::Printed(std::string_view inText) const {
    return mOut.find(inText) != std::string::npos || mErr.find(inText) != std::string::npos;
}

std::ostream& operator<<(std::ostream& ioStream, const Outcome& inOutcome) {
    return ioStream << "exit code " << inOutcome.mExitCode << ", signal " << inOutcome.mSignal
                    << (inOutcome.mTimedOut ? ", timed out" : "") << "\n--- stdout\n"
                    << inOutcome.mOut << "\n--- stderr\n"
                    << inOutcome.mErr;
}

ChildProcess::ChildProcess(const std::filesystem::path& inProgram, const std::vector<std::string>& inArguments,
                           const Environment& inEnvironment) {
    // Prepared before the fork because the child may not allocate. The program's own path becomes
    // argv[0].
    std::vector<std::string> arguments = inArguments;
    arguments.insert(arguments.begin(), inProgram.string());
    std::vector<std::string> environment = MergeEnvironment(inEnvironment);
    const std::vector<char*> argv = Pointers(arguments);
    const std::vector<char*> envp = Pointers(environment);
    Pipe in;
    Pipe out;
    Pipe err;

    mID = Check(::fork(), "fork");
    // If exec fails, the child leaves with 127, which the parent sees as an ordinary exit code.
    // _exit skips the exit handlers and stream buffers copied from the parent.
    if (mID == 0) {
        // The parent has threads: nothing from here to exec may allocate or lock.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Ignored signals stay ignored across exec, so a parent that ignores SIGPIPE would
        // otherwise pass that on.
        for (const int ignoredByParents : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP}) {
            std::signal(ignoredByParents, SIG_DFL);
        }
        ::dup2(in.mEnds[0], STDIN_FILENO);
        ::dup2(out.mEnds[1], STDOUT_FILENO);
        ::dup2(err.mEnds[1], STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // A pidfd becomes readable when the process ends, so a single poll can watch for output and
    // exit together.
    mExitFD = static_cast<int>(Check(::syscall(SYS_pidfd_open, mID, 0), "pidfd_open"));
    // The ends not taken are closed by the Pipe destructors. If the parent kept its write ends of
    // the outputs, reading would never reach end of file.
    mInFD = in.Take(1);
    mOutFD = out.Take(0);
    mErrFD = err.Take(0);
}

ChildProcess::~ChildProcess() {
    // The kill has to come first, as Reap blocks until the child ends.
    Signal(SIGKILL);
    Reap();
    Close(mInFD);
    Close(mOutFD);
    Close(mErrFD);
}

void ChildProcess::Signal(int inSignal) const {
    // Once the child is reaped, its process ID may belong to another process, so nothing is sent
    // any more.
    if (mExitFD >= 0) {
        ::kill(mID, inSignal);
    }
}

void ChildProcess::Send(std::string_view inText) const {
    while (!inText.empty()) {
        // A pipe may take only part of the text; the loop goes on with the remainder.
        inText.remove_prefix(static_cast<std::size_t>(Check(::write(mInFD, inText.data(), inText.size()), "write")));
    }
}

bool ChildProcess::WaitForOutput(std::string_view inText, std::chrono::milliseconds inLimit) {
    const Clock::time_point deadline = Clock::now() + inLimit;
    // Looks at all output since the start, so text that an earlier call has already read counts at
    // once.
    while (!mOutcome.Printed(inText)) {
        if (!ReadMore(deadline)) {
            return false;
        }
    }
    return true;
}

Outcome ChildProcess::Wait(std::chrono::milliseconds inLimit) {
    // Gives end of file to a child that reads its input to the end, which would otherwise wait
    // until the limit.
    Close(mInFD);
    const Clock::time_point deadline = Clock::now() + inLimit;
    while (ReadMore(deadline)) {
    }
    // Still open means that ReadMore gave up before the child ended.
    if (mExitFD >= 0) {
        mOutcome.mTimedOut = true;
        Signal(SIGKILL);
        Reap();
    }
    return mOutcome;
}

bool ChildProcess::ReadMore(Clock::time_point inDeadline) {
    // A grandchild may keep the pipes open, so after the child's end only what is already there is read.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(inDeadline - Clock::now()).count();
    // The time left is rounded up, so 0.4 ms becomes 1 ms rather than a zero timeout that would
    // spin. The limit counts only while the child has not been reaped.
    if (mExitFD >= 0 && left <= 0) {
        return false;
    }
    // poll skips negative descriptors and reports no events for them, so closed streams need no
    // special case.
    std::array<pollfd, 3> watched{{{mOutFD, POLLIN, 0}, {mErrFD, POLLIN, 0}, {mExitFD, POLLIN, 0}}};
    const int ready = ::poll(watched.data(), watched.size(), mExitFD >= 0 ? static_cast<int>(left) : 0);
    if (ready <= 0) {
        return ready < 0 && errno == EINTR;
    }
    // Any event counts, not just POLLIN: a hang-up has to lead to the read that returns 0 and
    // closes the stream.
    if (watched[0].revents != 0) {
        ReadInto(mOutFD, mOutcome.mOut);
    }
    if (watched[1].revents != 0) {
        ReadInto(mErrFD, mOutcome.mErr);
    }
    // Output that remains after this is picked up by later rounds, which poll with a zero timeout
    // and stop when nothing is ready.
    if (watched[2].revents != 0) {
        Reap();
    }
    return true;
}

void ChildProcess::Reap() {
    if (mExitFD < 0) {
        return;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(mID, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Close(mExitFD);
    // An exit with 3 gives code 3 and signal 0; a death by SIGKILL gives code -1 and signal 9.
    mOutcome.mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    mOutcome.mSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Linux reports this in KiB already.
    mOutcome.mPeakMemoryKiB = usage.ru_maxrss;
}

Outcome RunProgram(std::string_view inName, const std::vector<std::string>& inArguments,
                   const Environment& inEnvironment) {
    return ChildProcess(ProgramPath(inName), inArguments, inEnvironment).Wait();
}

} // namespace qeltest

/*
 * Answers questions about the calling thread and its process through Linux system calls.
 */
#include <qelcore/threads/src/SystemThread.h>

#include <qelcore/threads/NamedThread.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <array>

namespace qelcore::threads {

std::uint64_t GetCurrentThreadID() {
    return static_cast<std::uint64_t>(::gettid());
}

std::uint64_t GetCurrentProcessID() {
    return static_cast<std::uint64_t>(::getpid());
}

bool IsInitialThread() {
    // On Linux the first thread's id equals the process id.
    return ::gettid() == ::getpid();
}

void SetSystemThreadName(const std::string& inName) {
    ::prctl(PR_SET_NAME, inName.c_str());
}

std::string GetSystemThreadName() {
    // Linux names take at most 15 characters and a terminating null.
    std::array<char, 16> name{};
    ::prctl(PR_GET_NAME, name.data());
    return name.data();
}

} // namespace qelcore::threads

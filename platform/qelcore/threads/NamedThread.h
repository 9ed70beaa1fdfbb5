// Threads with a name, and the identity of the calling thread and process.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Task.h>

#include <cstdint>
#include <string>
#include <thread>

namespace qelcore::threads {

// Starts a thread, which the caller joins or detaches. An exception that leaves inBody is reported as an assertion.
// Throws std::system_error if the system has no thread to give.
[[nodiscard]] QEL_EXPORT std::thread CreateNamedThread(std::string inName, Task inBody);

// The whole name given to CreateNamedThread, although debuggers may show only its start. For any other thread, the
// name that the system has for it.
QEL_EXPORT std::string GetCurrentThreadName();

// The numbers by which the system's tools know this thread and this process.
QEL_EXPORT std::uint64_t GetCurrentThreadID();
QEL_EXPORT std::uint64_t GetCurrentProcessID();

} // namespace qelcore::threads

#include <qelcore/threads/NamedThread.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/threads/src/ExitWatch.h>
#include <qelcore/threads/src/SystemThread.h>

#include <utility>

namespace qelcore::threads {
namespace {

// A pointer needs no destructor, so the name can still be read while the thread runs `exit`.
thread_local const std::string* sThreadName = nullptr;

} // namespace

std::thread CreateNamedThread(std::string inName, Task inBody) {
    WatchForExitOnOtherThreads();
    return std::thread([name = std::move(inName), body = std::move(inBody)] {
        const ScWatchForExit watch;
        SetSystemThreadName(name);
        sThreadName = &name;
        config::ExecuteTopLevelFunction(body);
        sThreadName = nullptr;
    });
}

std::string GetCurrentThreadName() {
    return sThreadName ? *sThreadName : GetSystemThreadName();
}

} // namespace qelcore::threads

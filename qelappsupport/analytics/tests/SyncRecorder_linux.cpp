/*
 * Puts its own fsync, fdatasync, syncfs and sync in front of the system's. Each notes the calling
 * thread and the descriptor's path, then passes the call to the next definition that the dynamic
 * linker finds, so the sync still takes place. The notes go to one list for the whole process,
 * which a recorder empties when it is made and reads under a lock.
 */
#include <qelappsupport/analytics/tests/SyncRecorder.h>

#include <qelcore/Export.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace qeltest {
namespace {

// Read before the lock, so that while nobody records no thread meets another here.
std::atomic<bool> sRecording = false;
std::mutex sMutex; // Guards sCalls, and the changes of sRecording.
std::vector<SyncCall> sCalls;

void Record(int inDescriptor) {
    if (!sRecording.load(std::memory_order_relaxed)) {
        return;
    }
    SyncCall call{.mThread = ::gettid()};
    // The path is looked up before the lock is taken, so a slow lookup holds up no other thread. A
    // descriptor that cannot be resolved leaves the name empty instead of throwing.
    if (inDescriptor >= 0) {
        std::error_code ignored;
        call.mFile = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(inDescriptor), ignored);
    }
    const std::lock_guard lock(sMutex);
    // Asked again under the lock, since the recorder may have gone after the first look.
    if (sRecording) {
        sCalls.push_back(std::move(call));
    }
}

template <typename Function>
Function* Next(const char* inName) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, inName));
}

} // namespace

SyncRecorder::SyncRecorder() : mThread(::gettid()) {
    const std::lock_guard lock(sMutex);
    sCalls.clear();
    sRecording = true;
}

SyncRecorder::~SyncRecorder() {
    const std::lock_guard lock(sMutex);
    sRecording = false;
}

std::vector<SyncCall> SyncRecorder::Calls() const {
    const std::lock_guard lock(sMutex);
    return sCalls;
}

std::vector<std::string> SyncRecorder::OnThisThread() const {
    std::vector<std::string> files;
    // Calls() takes the lock and returns a copy, so this method must not hold sMutex itself.
    for (const SyncCall& call : Calls()) {
        if (call.mThread == mThread) {
            files.push_back(call.mFile);
        }
    }
    return files;
}

extern "C" QEL_EXPORT int fsync(int inDescriptor) {
    static auto* const sNext = Next<int(int)>("fsync");
    Record(inDescriptor);
    return sNext(inDescriptor);
}

extern "C" QEL_EXPORT int fdatasync(int inDescriptor) {
    static auto* const sNext = Next<int(int)>("fdatasync");
    Record(inDescriptor);
    return sNext(inDescriptor);
}

extern "C" QEL_EXPORT int syncfs(int inDescriptor) noexcept {
    static auto* const sNext = Next<int(int)>("syncfs");
    Record(inDescriptor);
    return sNext(inDescriptor);
}

extern "C" QEL_EXPORT void sync() noexcept {
    static auto* const sNext = Next<void()>("sync");
    Record(-1);
    sNext();
}

} // namespace qeltest

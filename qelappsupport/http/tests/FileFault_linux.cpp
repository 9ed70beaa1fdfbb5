/*
 * Puts its own fsync, close and pwrite in front of the system's and passes calls on to the next
 * definition the dynamic linker finds, except that an armed fault turns one matching call into
 * EIO. A FileFault object fills the shared state and arms it, the matching call disarms it, and so
 * does the destructor.
 */
#include <qelappsupport/http/tests/FileFault.h>

#include <qelcore/Export.h>

#include <dlfcn.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

namespace qeltest {
namespace {

struct Fault {
    FileFault::Call mCall;
    std::filesystem::path mFile;
    std::function<void()> mMeanwhile;
};

// Read before the lock, so that without a fault no thread meets another here.
std::atomic<bool> sArmed = false;
std::mutex sMutex; // Guards sFault, and the changes of sArmed.
Fault sFault;

// Also once the file is deleted, when the system names it "PATH (deleted)".
bool IsFaultyFile(int inDescriptor) {
    const std::filesystem::path link = "/proc/self/fd/" + std::to_string(inDescriptor);
    std::error_code ignored;
    return equivalent(sFault.mFile, link, ignored) ||
           read_symlink(link, ignored).native() == sFault.mFile.native() + " (deleted)";
}

bool Strikes(FileFault::Call inCall, int inDescriptor) {
    if (!sArmed.load(std::memory_order_relaxed)) {
        return false;
    }
    // The flag is tested again under the lock: if two threads close the file at once, just one of
    // them finds the fault armed.
    std::unique_lock lock(sMutex);
    if (!sArmed || sFault.mCall != inCall || !IsFaultyFile(inDescriptor)) {
        return false;
    }
    sArmed = false;
    const std::function<void()> meanwhile = sFault.mMeanwhile;
    // Unlocked first, because meanwhile may wait long and ~FileFault needs the same mutex.
    lock.unlock();
    if (meanwhile) {
        meanwhile();
    }
    return true;
}

int Forward(FileFault::Call inCall, void* inSystemFunction, int inDescriptor) {
    // Asked before the system call, since after close the descriptor no longer leads to a file.
    // The real call still runs, so a failing close does release the descriptor.
    const bool fails = Strikes(inCall, inDescriptor);
    const int result = reinterpret_cast<int (*)(int)>(inSystemFunction)(inDescriptor);
    if (fails) {
        errno = EIO;
        return -1;
    }
    return result;
}

} // namespace

FileFault::FileFault(Call inCall, std::filesystem::path inFile, std::function<void()> inMeanwhile) {
    const std::lock_guard lock(sMutex);
    // Links under /proc/self/fd hold resolved absolute paths, so the stored path must have that
    // form too. The file need not exist yet.
    sFault = {inCall, std::filesystem::weakly_canonical(inFile), std::move(inMeanwhile)};
    sArmed = true;
}

FileFault::~FileFault() {
    const std::lock_guard lock(sMutex);
    sArmed = false;
}

extern "C" QEL_EXPORT int fsync(int inDescriptor) {
    static void* const sNext = ::dlsym(RTLD_NEXT, "fsync");
    return Forward(FileFault::Call::kSync, sNext, inDescriptor);
}

extern "C" QEL_EXPORT int close(int inDescriptor) {
    static void* const sNext = ::dlsym(RTLD_NEXT, "close");
    return Forward(FileFault::Call::kClose, sNext, inDescriptor);
}

extern "C" QEL_EXPORT ssize_t pwrite(int inDescriptor, const void* inBytes, size_t inSize, off_t inOffset) {
    using Write = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto sNext = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pwrite"));
    // Unlike in Forward, the system function is skipped, so a struck write leaves the file
    // unchanged.
    if (Strikes(FileFault::Call::kWrite, inDescriptor)) {
        errno = EIO;
        return -1;
    }
    return sNext(inDescriptor, inBytes, inSize, inOffset);
}

} // namespace qeltest

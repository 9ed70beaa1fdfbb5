// A storage device that loses a write, and says so only when the file is synced or closed. Like a real one, it says so
// once.
//
// A program that links this has its own fsync, close and pwrite, which is why it is not among the shared fixtures.
#pragma once

#include <filesystem>
#include <functional>

namespace qeltest {

// One at a time.
class FileFault {
public:
    enum class Call { kSync, kClose, kWrite };

    // The next such call on that file, also once the file is deleted, runs inMeanwhile on the calling thread and fails
    // with an input/output error. An inMeanwhile that waits makes a slow device.
    FileFault(Call inCall, std::filesystem::path inFile, std::function<void()> inMeanwhile = {});
    FileFault(const FileFault&) = delete;
    FileFault& operator=(const FileFault&) = delete;
    ~FileFault();
};

} // namespace qeltest

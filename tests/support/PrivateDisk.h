// A real file system of a given size, a tmpfs mounted where only a child process sees it, and reached through that
// process. A test meets a full disk on it, or makes a file of many GiB that costs nothing until it is written to.
#pragma once

#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>

#include <fmt/core.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace qeltest {

class PrivateDisk {
public:
    explicit PrivateDisk(std::uint64_t inBytes)
        : mHolder("unshare", {"-Urm", "sh", "-c", R"(mount -t tmpfs -o size=$1 small "$0" && echo mounted && cat)",
                              mMountPoint.Path(), std::to_string(inBytes)}),
          mMounted(mHolder.WaitForOutput("mounted")) {}

    // False where user namespaces are switched off.
    bool IsAvailable() const { return mMounted; }

    // Also for child processes of the test.
    std::filesystem::path Path() const {
        return fmt::format("/proc/{}/root{}", mHolder.ID(), mMountPoint.Path().native());
    }

private:
    TempDir mMountPoint;
    ChildProcess mHolder;
    bool mMounted;
};

} // namespace qeltest

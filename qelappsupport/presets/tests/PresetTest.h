// The fixture of the tests that store presets, and a disk that is full.
#pragma once

#include <qelappsupport/presets/tests/Samples.h>
#include <tests/support/Files.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

namespace qelappsupport::presets {

// While it lives, writes to files fail after their first byte, also for root.
class ScFullDisk {
public:
    ScFullDisk() {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &mBefore);
        const rlimit limit{1, mBefore.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScFullDisk() { ::setrlimit(RLIMIT_FSIZE, &mBefore); }

private:
    rlimit mBefore{};
};

class PresetTest : public testing::Test {
protected:
    using Disk = std::map<std::string, std::string>;

    ~PresetTest() override { std::filesystem::remove_all(mBase); }

    // The content of every file below the presets folder, by its path there.
    Disk ReadDisk() const {
        Disk disk;
        std::error_code missing;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mBase, missing)) {
            if (entry.is_regular_file()) {
                disk[entry.path().lexically_relative(mBase)] = qeltest::ReadFile(entry.path());
            }
        }
        return disk;
    }

    void Put(const std::string& inPath, const auto& inValue) const {
        qeltest::WriteFile(mBase / inPath, qelcore::serialization::GetJSONUTF8String(inValue));
    }

    const std::filesystem::path mBase = GetLocalPresetsBaseDir().Path();
    qeltest::AssertionRecorder mAssertions;
};

} // namespace qelappsupport::presets

// A real nginx on 127.0.0.1 that serves one folder over plain HTTP: the honest server, with ranges and entity tags, for
// tests and benchmarks of downloads. It accepts connections as soon as the object exists, and dies with it.
#pragma once

#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qeltest {

class Nginx {
public:
    // The served folder is a new one inside inParent.
    explicit Nginx(const std::filesystem::path& inParent = std::filesystem::temp_directory_path());

    // Where to put the file that Url(inName) serves.
    std::filesystem::path File(std::string_view inName) const { return mFolder / "served" / inName; }

    // "moved/NAME" redirects to NAME.
    std::string Url(std::string_view inName) const;

private:
    TempDir mFolder;
    int mPort = 0;
    std::optional<ChildProcess> mProcess;
};

} // namespace qeltest

// Folders and files for tests. Every function throws `std::exception` when it fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qeltest {

// A new, empty folder that goes with the object.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path& inParent = std::filesystem::temp_directory_path());
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    std::filesystem::path operator/(const std::filesystem::path& inName) const { return mPath / inName; }

private:
    std::filesystem::path mPath;
};

// Cuts this process and its children off from the user's machine: an empty home folder, no message bus and no proxy.
// Make it before any thread starts; every test program's `main` does.
class IsolatedHome : public TempDir {
public:
    // Both bus addresses name this socket in the home. Nobody listens on it but a `PrivateBus`.
    static constexpr char kBusSocketName[] = "qeltest-bus";

    IsolatedHome();
};

std::string ReadFile(const std::filesystem::path& inFile);

// Creates the file's folder if need be.
void WriteFile(const std::filesystem::path& inFile, std::string_view inBytes);

// A program of this build, such as "qelhost".
std::filesystem::path ProgramPath(std::string_view inName);

// A file or folder of the source tree.
std::filesystem::path SourcePath(std::string_view inRelativePath);

} // namespace qeltest

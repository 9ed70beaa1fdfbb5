/*
 * Provides temporary folders that are removed with their object, an environment pointed at a
 * private home, whole-file reading and writing, and paths derived from the running executable.
 * IsolatedHome changes variables of the whole process, so it must come before the code that reads
 * them.
 */
#include <tests/support/Files.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qeltest {

namespace fs = std::filesystem;

TempDir::TempDir(const fs::path& inParent) {
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real path.
    std::string name = inParent / "qeltest-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    }
    mPath = name;
}

TempDir::~TempDir() {
    // A destructor must not throw, so a failed removal is dropped.
    std::error_code ignored;
    fs::remove_all(mPath, ignored);
}

IsolatedHome::IsolatedHome() {
    ::setenv("HOME", Path().c_str(), 1);
    // Without the XDG variables, the usual defaults under HOME apply; without the proxy ones,
    // requests to loopback servers are not sent elsewhere.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "XDG_DOCUMENTS_DIR", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
    const std::string bus = "unix:path=" + (Path() / kBusSocketName).string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
}

std::string ReadFile(const fs::path& inFile) {
    std::ifstream stream(inFile, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("cannot read " + inFile.string());
    }
    std::ostringstream bytes;
    // An empty file sets the fail bit on bytes, but the result is still the right empty string.
    bytes << stream.rdbuf();
    return std::move(bytes).str();
}

void WriteFile(const fs::path& inFile, std::string_view inBytes) {
    fs::create_directories(inFile.parent_path());
    std::ofstream stream(inFile, std::ios::binary);
    // Flushing inside the condition reveals write errors that the stream's destructor would
    // swallow.
    if (!(stream << inBytes << std::flush)) {
        throw std::runtime_error("cannot write " + inFile.string());
    }
}

fs::path ProgramPath(std::string_view inName) {
    // For an executable /build/bin/tests, the name "tool" gives /build/bin/tool.
    return fs::read_symlink("/proc/self/exe").replace_filename(inName);
}

// For /build/bin/tests this resolves /build/bin/../source, that is, /build/source. It throws if
// that link is missing, but does not check the relative path.
fs::path SourcePath(std::string_view inRelativePath) {
    // The build folder holds a link to the sources, which keeps their path out of the object files.
    return fs::canonical(ProgramPath("..") / "source") / inRelativePath;
}

} // namespace qeltest

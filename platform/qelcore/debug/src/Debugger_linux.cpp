#include <qelcore/debug/Debugger.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>
#include <string_view>

namespace qelcore::debug {
namespace {

// The first few hundred bytes of a file of /proc; empty when it cannot be read.
std::string ReadHead(const std::string& inPath) {
    const int file = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    std::array<char, 512> buffer;
    const ssize_t size = ::read(file, buffer.data(), buffer.size());
    ::close(file);
    return size > 0 ? std::string(buffer.data(), static_cast<std::size_t>(size)) : std::string();
}

// The identifier of the process that traces this one, in decimal; "0" when there is none.
std::string TracerID() {
    constexpr std::string_view kField = "TracerPid:\t";
    const std::string status = ReadHead("/proc/self/status");
    const std::size_t field = status.find(kField);
    if (field == std::string::npos) {
        return "0";
    }
    const std::size_t value = field + kField.size();
    return status.substr(value, status.find('\n', value) - value);
}

} // namespace

bool IsDebuggerAttached() noexcept {
    // Not every tracer is a debugger. One that only records system calls passes the trap on, and the process dies of
    // it.
    const std::string tracer = TracerID();
    if (tracer == "0") {
        return false;
    }
    const std::string name = ReadHead("/proc/" + tracer + "/comm");
    return name.starts_with("gdb") || name.starts_with("lldb");
}

void BreakIfDebuggerAttached() noexcept {
    if (IsDebuggerAttached()) {
        std::raise(SIGTRAP);
    }
}

} // namespace qelcore::debug

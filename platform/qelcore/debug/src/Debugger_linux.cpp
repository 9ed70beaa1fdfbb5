#include <qelcore/debug/Debugger.h>

#include <qelcore/filesupport/src/SystemFile.h>

#include <csignal>
#include <string>
#include <string_view>

namespace qelcore::debug {
namespace {

using filesupport::ReadSystemFile;

// The identifier of the process that traces this one, in decimal; "0" when there is none.
std::string TracerID() {
    constexpr std::string_view kField = "TracerPid:\t";
    const std::string status = ReadSystemFile("/proc/self/status");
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
    const std::string name = ReadSystemFile("/proc/" + tracer + "/comm");
    return name.starts_with("gdb") || name.starts_with("lldb");
}

void BreakIfDebuggerAttached() noexcept {
    if (IsDebuggerAttached()) {
        std::raise(SIGTRAP);
    }
}

} // namespace qelcore::debug

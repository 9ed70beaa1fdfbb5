/*
 * Describes the machine and its system from small files that the kernel or the distribution
 * provides. uname serves all three functions: as the other half of the comparison in
 * GetEmulationStatus, and as the fallback where the files yield no name. No result is kept, so
 * each call asks again.
 */
#include <qelcore/utility/SystemInfo.h>

#include <qelcore/filesupport/src/SystemFile.h>

#include <fmt/core.h>
#include <sys/utsname.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace qelcore::utility {
namespace {

utsname Kernel() {
    utsname kernel{};
    ::uname(&kernel);
    return kernel;
}

std::string ValueIn(const char* inPath) {
    return string::Trim(filesupport::ReadSystemFile(inPath));
}

// The file holds shell assignments, whose values may stand in either kind of quotes.
std::string PrettyNameIn(const char* inPath) {
    constexpr std::string_view kAssignment = "PRETTY_NAME=";
    std::string name;
    std::istringstream file(filesupport::ReadSystemFile(inPath));
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(kAssignment)) {
            std::istringstream value(line.substr(kAssignment.size()));
            // Without a leading quote std::quoted extracts like a plain string, up to the first
            // space: 'A B' in quotes gives A B, a bare A B gives A.
            value >> std::quoted(name, value.peek() == '\'' ? '\'' : '"');
        }
    }
    return name;
}

} // namespace

EmulationStatus GetEmulationStatus() {
    // A translator answers uname in the kernel's place, but leaves this file alone. Older kernels lack it.
    const std::string actual = ValueIn("/proc/sys/kernel/arch");
    const std::string apparent = Kernel().machine;
    if (actual == apparent) {
        return EmulationStatus::kNative;
    }
    // Any other mismatch stays unknown, such as i686 from uname on an x86_64 kernel.
    return actual == "aarch64" && apparent == "x86_64" ? EmulationStatus::kTranslated : EmulationStatus::kUnknown;
}

UTF8String GetOSVersionString() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (std::string name = PrettyNameIn(path); !name.empty()) {
            return name;
        }
    }
    const utsname kernel = Kernel();
    return fmt::format("{} {}", kernel.sysname, kernel.release);
}

UTF8String GetDeviceDescription() {
    // The outer trim drops the joining space when one part is empty, and leaves nothing when both
    // are, which selects the machine name.
    const std::string model =
        string::Trim(ValueIn("/sys/class/dmi/id/sys_vendor") + ' ' + ValueIn("/sys/class/dmi/id/product_name"));
    return model.empty() ? Kernel().machine : model;
}

} // namespace qelcore::utility

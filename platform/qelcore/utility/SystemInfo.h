// What kind of machine and operating system the process runs on. Nothing here identifies one machine or its user.
// Any thread. The descriptions are read from the system at each call, so callers keep them.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstdint>

namespace qelcore::utility {

enum class EmulationStatus : std::int32_t {
    kUnknown = 0,
    kNative = 1,
    kTranslated = 2, // An x86 process on an ARM machine.
};

QEL_EXPORT EmulationStatus GetEmulationStatus();

// The operating system's name and version. Never empty.
QEL_EXPORT UTF8String GetOSVersionString();

// The machine's maker and model, or its kind of processor where the firmware does not tell. Never empty.
QEL_EXPORT UTF8String GetDeviceDescription();

} // namespace qelcore::utility

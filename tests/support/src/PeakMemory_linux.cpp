/*
 * Measures how far the process's peak resident memory rises after construction, by resetting the
 * kernel's high-water mark and reading it from /proc.
 */
#include <tests/support/PeakMemory.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qeltest {
namespace {

long ReadStatus(std::string_view inField) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(inField)) {
            // A value of "   5124 kB" gives 5124: stol skips the leading blanks and stops before
            // the unit.
            return std::stol(line.substr(inField.size()));
        }
    }
    throw std::runtime_error("no " + std::string(inField) + " in the process's status");
}

} // namespace

PeakMemory::PeakMemory() {
    // "5" resets the high-water mark of the resident set to its present size.
    if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) {
        throw std::runtime_error("cannot reset the peak of the resident set");
    }
    mStartKiB = ReadStatus("VmHWM:");
}

// The mark belongs to the whole process, so constructing a second PeakMemory resets it for the
// first as well.
long PeakMemory::GrowthKiB() const {
    return ReadStatus("VmHWM:") - mStartKiB;
}

} // namespace qeltest

// Measures how far this process's resident memory rose above where it stood, as a test that bounds memory wants.
//
//     const PeakMemory peak;
//     ... work ...
//     EXPECT_LT(peak.GrowthKiB(), 32 << 10);
#pragma once

#include <cstddef>

namespace qeltest {

// A sanitizer's shadow memory and quarantine count as the process's own and grow with what the process touches, so a
// bound on the growth allows for them by this factor.
#if defined(__SANITIZE_THREAD__)
inline constexpr long kSanitizerFactor = 6;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr long kSanitizerFactor = 3;
#else
inline constexpr long kSanitizerFactor = 1;
#endif

// A test of many answers at once starts this many times fewer under a sanitizer, whose shadow memory would otherwise
// take gigabytes for each such test while others run beside it. The release build measures the whole fan-out.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSanitizerFanOutDivisor = 4;
#else
inline constexpr std::size_t kSanitizerFanOutDivisor = 1;
#endif

// AddressSanitizer holds freed memory in a quarantine, still resident, so a test of what the process gives back has
// nothing to measure under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kFreedMemoryStaysResident = true;
#else
inline constexpr bool kFreedMemoryStaysResident = false;
#endif

// Tests of a process each: the peak is the process's, whatever thread made it, and a second object starts it anew.
class PeakMemory {
public:
    // Sets the process's peak to the memory that it has now. Throws if the system cannot.
    PeakMemory();

    // How many KiB the peak has risen since construction.
    long GrowthKiB() const;

private:
    long mStartKiB;
};

} // namespace qeltest

/*
 * Keeps the crash preference in one atomic flag, initialised at compile time so that it is valid
 * before any constructor runs.
 */
#include <qelcore/utility/MachineException.h>

#include <atomic>

namespace qelcore::utility::exceptions {
namespace {

constinit std::atomic<bool> sShouldCrash = false;

} // namespace

void SetShouldCrashOnMachineException(bool inShouldCrash) noexcept {
    sShouldCrash = inShouldCrash;
}

bool GetShouldCrashOnMachineException() noexcept {
    return sShouldCrash;
}

} // namespace qelcore::utility::exceptions

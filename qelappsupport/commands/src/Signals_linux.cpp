/*
 * Lists the system's signal names and runs a function while the calling thread's signals are held
 * back.
 */
#include <qelappsupport/commands/src/Signals.h>

#include <signal.h>
#include <string.h>

namespace qelappsupport::commands {

std::vector<std::string> GetSignalNames() {
    std::vector<std::string> names;
    // The first number without an abbreviation yields null and ends the list.
    for (int number = 1; const char* const name = ::sigabbrev_np(number); ++number) {
        names.push_back(std::string("SIG") + name);
    }
    return names;
}

void CallWithSignalsBlocked(const std::function<void()>& inFunction) noexcept {
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    const bool isBlocked = ::pthread_sigmask(SIG_SETMASK, &all, &previous) == 0;
    inFunction();
    // If blocking failed, previous was not filled in and must not be restored.
    if (isBlocked) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

} // namespace qelappsupport::commands

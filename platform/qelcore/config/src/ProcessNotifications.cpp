/*
 * Keeps the functions to call when the process begins and ends, and calls them with the
 * application's parameters. Registrars add to both lists under one mutex, and each report works on
 * a copy, so a function may register others without a deadlock.
 */
#include <qelcore/config/ProcessNotifications.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/config/src/ProcessEvents.h>
#include <qelcore/utility/Immortal.h>

#include <deque>
#include <mutex>

namespace qelcore::config {
namespace {

using Functions = std::deque<ProcessBeginEndNotificationRegistrar::Function>;

struct Observers {
    std::mutex mMutex; // Guards both lists, which are in calling order.
    Functions mOnBegin;
    Functions mOnEnd;
};

Observers& GetObservers() {
    static utility::Immortal<Observers> sObservers;
    return *sObservers;
}

// The argument must be one of the two lists in `Observers`, as this mutex guards no other.
Functions CopyUnderLock(const Functions& inList) {
    const std::lock_guard lock(GetObservers().mMutex);
    return inList;
}

void CallEach(const Functions& inList, const Parameters& inParameters) {
    for (const auto& function : CopyUnderLock(inList)) {
        // Either function of a registrar may be empty.
        if (function) {
            ExecuteTopLevelFunction([&] { function(inParameters); });
        }
    }
}

} // namespace

ProcessBeginEndNotificationRegistrar::ProcessBeginEndNotificationRegistrar(Function inOnBegin, Function inOnEnd) {
    Observers& observers = GetObservers();
    const std::lock_guard lock(observers.mMutex);
    observers.mOnBegin.push_back(std::move(inOnBegin));
    // At the front, so that the end functions run in the reverse order of registration.
    observers.mOnEnd.push_front(std::move(inOnEnd));
}

void ReportProcessBegin(const Parameters& inParameters) {
    CallEach(GetObservers().mOnBegin, inParameters);
}

void ReportProcessEnd(const Parameters& inParameters) {
    CallEach(GetObservers().mOnEnd, inParameters);
}

} // namespace qelcore::config

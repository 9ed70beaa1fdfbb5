// The host's decision, made once per process, whether its regulated services are enabled. Modules that depend on the
// outcome register named callbacks beforehand.
#pragma once

#include <qelcore/Export.h>

#include <functional>

namespace qelappsupport::feature {

// Developer key: if it is "true" when the host decides, the services are not enabled whatever the host said.
inline constexpr char kDisableRegulatedServicesKey[] = "qelappsupport.DisableRegulatedServicesViaOverride";

// False until the decision. Any thread; inside a callback it already gives the final answer.
QEL_EXPORT bool AreRegulatedServicesEnabled();

// Decide, and run the outcome's callbacks in byte order of their names before returning. Main thread only. A second
// decision asserts and changes nothing.
QEL_EXPORT void EnableRegulatedServices();
QEL_EXPORT void RegulatedServicesWillNotEnable();

// Stores the callback, in place of any other of that name. False for a null name or an empty callback. A callback
// registered after the decision never runs.
//
// Any thread may register and unregister, and so may a callback. While callbacks run, other threads wait here until all
// have returned: once a callback is unregistered, no other thread is running it or will.
QEL_EXPORT bool RegisterRegulatedServicesEnabledCallback(const char* inName, const std::function<void()>& inCallback);
QEL_EXPORT bool RegisterRegulatedServicesWillNotEnableCallback(const char* inName,
                                                               const std::function<void()>& inCallback);

// True if there was a callback of that name.
QEL_EXPORT bool UnregisterRegulatedServicesEnabledCallback(const char* inName);
QEL_EXPORT bool UnregisterRegulatedServicesWillNotEnableCallback(const char* inName);

} // namespace qelappsupport::feature

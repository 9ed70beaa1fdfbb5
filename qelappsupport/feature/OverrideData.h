// Behaviour overrides: values that developers, tests and tools put in place of a host's built-in defaults while it
// runs. The host names each such value with a control id. Overrides live in memory only, and have nothing to do with
// beta features.
//
// Any thread may call these functions. Observers run later, on the main thread and outside any lock, so they may call
// back in; none runs once the application is terminating. One that is unregistered on the main thread is not called
// again.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstdint>
#include <functional>

namespace qelappsupport::feature {

using ControlID = qelcore::UTF8String;
using OverrideData = std::int32_t;
using OverrideStringData = qelcore::UTF8String;

// Counted from 1 for each control and each kind of observer.
using ObserverID = std::uint32_t;

using OverrideChangeNotificationCallback = std::function<void()>;
using DefaultValueTakenNotificationCallback = std::function<void(qelcore::UTF8String inControlID)>;

// A host may use further values, which all behave as kKept.
enum class OverrideDataCategory : std::uint8_t {
    kClearable = 0, // Removed by ClearOverrides.
    kKept = 1,
};

// A control has one override, which may be set and read as an integer or as text. Text reads as its leading decimal
// number, as 0 if it has none, and as -1 if it is empty.
QEL_EXPORT OverrideData GetOverrideData(const ControlID& inControlID, int inDefault);
QEL_EXPORT void SetOverrideData(const ControlID& inControlID, int inValue, OverrideDataCategory inCategory);
QEL_EXPORT OverrideStringData GetOverrideStringData(const ControlID& inControlID, qelcore::UTF8String inDefault);
QEL_EXPORT void SetOverrideStringData(const ControlID& inControlID, qelcore::UTF8String inValue,
                                      OverrideDataCategory inCategory);

// Observers stay registered, and are notified even if there was no override to remove.
QEL_EXPORT void RemoveOverride(const ControlID& inControlID);
QEL_EXPORT void ClearOverrides();

// Observes every setting and removal of the control's override.
QEL_EXPORT ObserverID RegisterOverrideChangeNotification(const ControlID& inControlID,
                                                         OverrideChangeNotificationCallback inCallback);

// Observes every read of the control that was answered with the caller's default.
QEL_EXPORT ObserverID RegisterDefaultValueTakenNotification(const ControlID& inControlID,
                                                            DefaultValueTakenNotificationCallback inCallback);

// An unknown observer asserts. False only if the control has neither an override nor any observer.
QEL_EXPORT bool UnregisterOverrideChangeNotification(const ControlID& inControlID, ObserverID inObserverID);
QEL_EXPORT bool UnregisterDefaultValueTakenNotification(const ControlID& inControlID, ObserverID inObserverID);

// All overrides as one JSON object, by control id. Every value is a JSON string, integers too.
QEL_EXPORT qelcore::UTF16String GetAsJSON();

} // namespace qelappsupport::feature

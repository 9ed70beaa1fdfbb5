// The one door through which the host and the library's modules hand events to the analytics pipeline. A host opens it
// before it creates its `Application`:
//
//     ZRMUsageLogger::InitializeZRMUsageLogger(apiKey, project, ZRMProverbialBit::kIfStableRelease, std::move(keys));
//     qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier,
//                                                       [consent] { ZRMUsageLogger::SetOptOut(consent); });
//
// The initializer builds the pipeline, which holds events back until the consent, the language, the dictionaries and
// the analytics SDK are ready, and then decides once whether it uploads. Without SDK keys it never does. With them it
// is taken down when the application state becomes Terminating.
//
// Everything here may be called from any thread, before `main` and during exit.
#pragma once

#include <qelappsupport/analytics/OptOut.h>
#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <functional>
#include <string>

namespace qelappsupport::analytics {

struct AdvancedAPIConfigurationKeys;
class ZRMTransport;

class QEL_EXPORT ZRMUsageLogger {
public:
    // The initializer that builds the pipeline.
    static constexpr char kModuleIdentifier[] = "qelappsupport::ZRMUsageLogger";

    ZRMUsageLogger() = delete;

    // Keeps the parameters for the initializer; the last call before it runs wins. Without one there is no pipeline.
    static void InitializeZRMUsageLogger(const std::string& inIngestAPIKey, const std::string& inIngestProject,
                                         ZRMProverbialBit inBit);
    static void InitializeZRMUsageLogger(const std::string& inIngestAPIKey, const std::string& inIngestProject,
                                         ZRMProverbialBit inBit, AdvancedAPIConfigurationKeys&& inKeys);

    // Hands over a copy of the event; it is dropped silently while there is no pipeline. Never throws.
    static void LogEvent(const ZRMEvent& inEvent);

    // Build an event with no field of its own but the public "event.value", if one is given, and log it. A malformed
    // taxonomy asserts, and the event is lost.
    static void LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype);
    static void LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype,
                         const qelcore::UTF8String& inValue);
    static void LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype,
                         const unsigned int& inValue);
    static void LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype,
                         const int& inValue);
    static void LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype,
                         const float& inValue);
    static void LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype,
                         const double& inValue);

    // Gives the consent, as shown above. Before the initializer has run only kOptedOut is remembered, and applied when
    // it runs, so that no event leaves; any other answer given then is forgotten.
    //
    // Meant to be called once; a later call asserts, and is obeyed as far as that is safe: an opt-out stops all
    // sending for good, requests that are still waiting included, and an opt-in after the decision starts none. An
    // opt-out stops the log shipper even if there is no pipeline. While the feature "porvane-auth" is on, the arrival
    // of the SDK turns any consent but kOptedOut into kUnknown.
    static void SetOptOut(OptOut inOptOut);

    // kWaitingToBeSet while there is no pipeline. Never waits for the pipeline.
    static OptOut GetOptOut();

    // Whether the consent lets events leave. False while there is no pipeline; asserts while there is no consent.
    static bool UserOptedIn();

    // Whether an event logged now could reach anybody, so that one that is costly to build can be skipped.
    static bool IsLogging();

    // Calls the function, outside any lock, with the transport, which lives at least until it returns. False, with no
    // call, while there is no pipeline.
    static bool WithTransportLogger(const std::function<void(ZRMTransport*)>& inFunction);
};

} // namespace qelappsupport::analytics

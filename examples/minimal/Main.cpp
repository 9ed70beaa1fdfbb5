/*
 * Sets up usage logging, starts the library, and runs one crop from the main thread's queue before
 * quitting. The client name, the logger and the opt-out callback are in place before the
 * Application is constructed, because its constructor starts the library. Crop and the quit
 * request are then queued, and RunMainLoop carries them out.
 */
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/threads/MainThread.h>

#include <iostream>

using namespace qelappsupport::analytics;
using namespace qelappsupport::feature;

// IsFeatureEnabled in main finds the feature by this same text, so a renaming has to reach both
// places; the compiler would not notice a mismatch.
const BetaFeature kSmartCrop("editor.SmartCrop", FeatureStage::kReleased, "$$$/Editor/SmartCrop=Smart crop",
                             "$$$/Editor/SmartCrop/About=Finds the subject.", "EDIT-1",
                             VisibilityInAllClientApps::kVisible, EnablementChanges::kTakeEffectImmediately,
                             DefaultEnablement::kEnabledByDefault);

void Crop() {
    ZRMEvent event("EDIT", "Crop", "click", "smart-crop");
    event.AddZRMData("content", "title", "My holiday", ZRMDataPrivacy::kUGCPIIObfuscated); // leaves only as a hash
    ZRMUsageLogger::LogEvent(event);
    std::cout << "Cropped.\n";
}

int main() {
    qelcore::config::kClientName.Set("Editor");
    ZRMUsageLogger::InitializeZRMUsageLogger("api-key", "editor", ZRMProverbialBit::kIfStableRelease);
    qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier, [] {
        ZRMUsageLogger::SetOptOut(OptOut::kOptedOut); // your user's answer
    });

    qelcore::config::Application application; // starts the library now, and stops it at the end of main
    application.EnterEventLoop();

    if (IsFeatureEnabled("editor.SmartCrop")) {
        qelcore::threads::AsyncCallFromMainThread(Crop);
    }
    // Queued behind Crop, so that the event is logged before the loop ends.
    qelcore::threads::AsyncCallFromMainThread(qelcore::threads::QuitMainLoop);
    qelcore::threads::RunMainLoop(); // or drain the queue from a loop of your own
}

// Ties the process's transport to the rest of the application. It waits until the consent, the SDK, the user, the
// language and the dictionaries are ready, in whatever order and on whatever threads that happens,
// and then decides once whether events are uploaded. After that it keeps the user current and obeys an opt-out.
//
// Thread-safe. Every callback that it registers holds it weakly.
#pragma once

#include <qelappsupport/analytics/OptOut.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace qelappsupport::analytics {

class ZRMSystemIntegration : public std::enable_shared_from_this<ZRMSystemIntegration> {
    struct PrivateKey {};

public:
    struct Parameters {
        std::string mIngestAPIKey;
        std::string mIngestProject;
        ZRMProverbialBit mProverbialBit{};
        std::shared_ptr<AdvancedAPIConfigurationKeys> mAdvancedAPIConfigurationKeys; // Empty: nothing is uploaded.
    };

    static std::shared_ptr<ZRMSystemIntegration> Create(Parameters inParameters);
    ZRMSystemIntegration(PrivateKey, Parameters inParameters);

    // Destroys the transport, and with it the SDK instance; then calls the exit function, if it was given one.
    ~ZRMSystemIntegration();

    // For the owner to call before it lets go. The last reference may be that of a thread which is still logging, and
    // by the time it goes the binding's hooks have been cleared.
    void CallWhenDestroyed(ZRMAdvancedAnalyticsLibraryAPI::FnAdvancedAPIExit inExit) { mExit = std::move(inExit); }

    ZRMTransport* GetTransport() const { return mTransport.get(); }
    bool HasAdvancedAPIConfigurationKeys() const { return mParameters.mAdvancedAPIConfigurationKeys != nullptr; }

    void SetOptOut(OptOut inOptOut);

    // The part of an opt-out that needs no pipeline: it stops the shipper, and the requests that have not left yet.
    static void StopSenders();

    // These two take no lock, so a thread that logs never waits for the decision.
    OptOut GetOptOut() const { return mOptOut; }
    bool UserOptedIn() const;

private:
    // Something that the decision waits for.
    using Requirement = bool ZRMSystemIntegration::*;

    void Start();
    void InitBundledDictionaries();
    void OnAdvancedAPIStatus();
    void SetReady(Requirement inRequirement);

    // The rest need mMutex.
    void CheckRequirementsAndInit();
    bool AreRequirementsMet() const;
    void ConnectDeveloperSlots();
    void StartSending(const LicenseInfo::LicenseInfoData& inUser);
    void StayLocal();

    const Parameters mParameters;
    std::unique_ptr<ZRMTransport> mTransport;
    boost::signals2::connection mUserChangedConnection;
    ZRMAdvancedAnalyticsLibraryAPI::FnAdvancedAPIExit mExit;

    // Guards the flags and changes of mOptOut, and is held for the whole decision, so that no opt-out and no change of
    // user is overtaken by it. Recursive because the decision replays events to slots, which may call back. It comes
    // before the locks of the facade, the transport and the shipper.
    std::recursive_mutex mMutex;
    std::atomic<OptOut> mOptOut = OptOut::kWaitingToBeSet;
    bool mOptOutReady = false;
    bool mAdvancedAPIStatusReceived = false;
    bool mLicensingReady = false;
    bool mLocaleReady = false;
    bool mDictionariesLoaded = false;
};

} // namespace qelappsupport::analytics

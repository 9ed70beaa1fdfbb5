/*
 * Keeps one process-wide entitlement and derives it from user ids. SetEntitlementForFeatures picks
 * a simulated id for the wanted kind of user and passes it to RegisterUserID, which classifies it
 * by its suffix, stores the result, adapts the diagnostics and asserts if restart features were
 * already answered for the other kind of user. Readers combine the stored value with the developer
 * key through IsEffectivelyInternal.
 */
#include <qelappsupport/feature/FeatureEntitlement.h>

#include <qelappsupport/feature/src/Entitlement.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/utility/Dictionary.h>
#include <qelcore/utility/MachineException.h>

#include <boost/algorithm/string/predicate.hpp>

#include <atomic>
#include <locale>

namespace qelappsupport::feature {
namespace {

// Constant initialization gives these three their values before any dynamic initializer runs, so a
// static object elsewhere can ask early and still read "external" and "not set".
constinit std::atomic<FeatureEntitlement> sEntitlement = FeatureEntitlement::kExternalUser;
constinit std::atomic<bool> sEntitlementSet = false;
constinit std::atomic<bool> sRestartFeatureEvaluated = false;

// Only ASCII letters are folded: Unicode's rules would let a look-alike domain pass.
bool EndsWithSetting(const std::string& inUserID, const qelcore::config::Setting& inSetting) {
    const std::string suffix = inSetting.Get();
    return !suffix.empty() && boost::algorithm::iends_with(inUserID, suffix, std::locale::classic());
}

qelcore::UTF8String SimulatedInternalUserID() {
    const std::string userID = kSimulatedInternalUserID.Get();
    return userID.empty() ? "simulated" + kInternalUserDomainSuffix.Get() : userID;
}

// Assertions are shown only to staff who sit in front of a beta-prime build.
void AdaptDiagnostics(FeatureEntitlement inEntitlement) {
    const bool isInternal = inEntitlement == FeatureEntitlement::kInternalUser;
    const bool isBetaPrime = qelcore::config::IsBetaPrime();
    if (!isInternal || !isBetaPrime || qelcore::config::GetAppIsHeadless()) {
        qelcore::debug::DisableAssertDisplay();
    }
    qelcore::utility::exceptions::SetShouldCrashOnMachineException(isBetaPrime);
    qelcore::debug::mirel::TrailMarker("internalUser", isInternal ? "true" : "false");
}

void RegisterUserID(const qelcore::UTF8String& inUserID) {
    // Must be read before the new entitlement is stored, or the comparison at the end would have
    // nothing old to compare with.
    const bool wasInternal = IsEffectivelyInternal();
    const FeatureEntitlement entitlement = GetFeatureEntitlementForUserID(inUserID);
    sEntitlement = entitlement;
    // Raised after the entitlement is stored, so a thread that sees the flag also sees the value
    // that belongs to it.
    const bool wasSet = sEntitlementSet.exchange(true);
    AdaptDiagnostics(entitlement);

    // The first registration is exempt, since it replaces only the initial value. Later ones
    // matter once a restart feature has been answered, as that answer can no longer follow the
    // user.
    if (!inUserID.empty() && wasSet && sRestartFeatureEvaluated) {
        QEL_ASSERT_AS(IsEffectivelyInternal() == wasInternal, "!stateChangedB",
                      "*** Quit and re-launch to properly enable/disable BetaFeatures. Note that signing in via an app "
                      "(including the ZOT QE tool) instead of WQD can cause this problem, as can the ZOT macOS "
                      "keychain password prompts",
                      {{"wasInternal", wasInternal}});
    }
}

} // namespace

bool IsEffectivelyInternal() {
    // The key is read at each call, so switching it takes effect without a new registration. For
    // an external user it is not looked up at all.
    return sEntitlement == FeatureEntitlement::kInternalUser &&
           !qelcore::debug::DebugDatabase::Instance().IsTrue(kSimulateExternalUserKey);
}

void NoteRestartFeatureEvaluated() {
    sRestartFeatureEvaluated = true;
}

FeatureEntitlement GetFeatureEntitlementForUserID(const qelcore::UTF8String& inUserID) {
    const bool isInternal = inUserID.empty() ? IsEffectivelyInternal()
                                             : EndsWithSetting(inUserID, kInternalUserDomainSuffix) ||
                                                   EndsWithSetting(inUserID, kInternalTestUserAddress);
    return isInternal ? FeatureEntitlement::kInternalUser : FeatureEntitlement::kExternalUser;
}

void SetEntitlementForFeatures(FeatureEntitlement inEntitlement) {
    switch (inEntitlement) {
    case FeatureEntitlement::kInternalUser:
        RegisterUserID(SimulatedInternalUserID());
        return;
    case FeatureEntitlement::kExternalUser:
        // Registering an external user again is allowed; only a user who now counts as internal is
        // held back.
        if (IsEffectivelyInternal()) {
            QEL_ASSERT(false, "It is not allowed to switch back to external Orvik id");
        } else {
            RegisterUserID(kSimulatedExternalUserID.Get());
        }
        return;
    }
    QEL_ASSERT(false, "Unknown feature entitlement");
}

bool HasEntitlementBeenSet() {
    return sEntitlementSet;
}

bool IsEntitlementSetToInternalFeaturesAllowed() {
    QEL_ASSERT(HasEntitlementBeenSet(), "UserID has not been registered with BetaFeature yet. Cannot determine if the "
                                        "BetaFeature system should be using internal ID.");
    // The flag is tested again because RegisterUserID stores the entitlement first: for a moment
    // it can be internal but not yet set.
    return HasEntitlementBeenSet() && IsEffectivelyInternal();
}

} // namespace qelappsupport::feature

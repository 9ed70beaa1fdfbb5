/*
 * Answers whether a feature is on. An id is looked up in the registry, MakeRuling condenses the
 * override and the kind of build into a ruling, and IsOn turns that into yes or no, calling
 * IsOnByStage only when the ruling leaves the matter to the stage. Questions for use go through
 * IsOnForUse, which fixes the answer of restart features and leaves trail markers, while listings
 * stop at IsOn. Rulings, fixed answers and once-only flags are atomics in the feature's record,
 * shared by all threads.
 */
#include <qelappsupport/feature/BetaFeature.h>

#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/src/Entitlement.h>
#include <qelappsupport/feature/src/LeadingInteger.h>
#include <qelappsupport/feature/src/Registry.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/string/CString.h>

#include <fmt/core.h>

namespace qelappsupport::feature {
namespace {

using qelcore::debug::DebugDatabase;
using qelcore::string::EmptyIfNull;
using Latch = FeatureRecord::Latch;

// Stamp and ruling are loaded and stored as one unit, so a reader cannot pair one thread's stamp
// with another's ruling. If the struct grew too large, its atomic could silently fall back to a
// lock; this check stops the build instead.
static_assert(std::atomic<FeatureRecord::StampedRuling>::is_always_lock_free);

bool RequiresRestart(const BetaFeature& inFeature) {
    return inFeature.GetEnablementChanges() == EnablementChanges::kRequireRestart;
}

// True for exactly one caller. Later ones only read the flag.
bool IsFirstToRaise(std::atomic<bool>& ioFlag) {
    // Two threads may both read false, but exchange hands the old false to only one of them.
    return !ioFlag && !ioFlag.exchange(true);
}

Ruling MakeRuling(const BetaFeature& inFeature) {
    const DebugDatabase& database = DebugDatabase::Instance();
    const std::string entry = database.GetEntry(GetDebugDatabaseOverrideKey(inFeature.mFeatureID));
    // With no entry the value is -1, which neither test below accepts, so the build and the stage
    // decide. An entry of "2" gives 2 and switches the feature on if the build allows it.
    const std::int32_t value = entry.empty() ? -1 : LeadingInteger(entry);
    // Tested before the build, so an override can switch off even a released feature in any build.
    if (value == 0) {
        return Ruling::kOverriddenOff;
    }
    if (!qelcore::config::IsBetaPrime() || database.IsTrue(kReleasedOnlyKey)) {
        return Ruling::kReleasedOnly;
    }
    return value > 0 ? Ruling::kOverriddenOn : Ruling::kByStage;
}

// Making a ruling takes locks, so it is kept until a setting or a developer key changes.
Ruling CurrentRuling(FeatureRecord& ioRecord) {
    // Taken before the ruling is made. With counts of 3 and 4 the stamp is 8; if a key changes
    // while MakeRuling runs, the result is still stored under 8, the next call computes 9, and the
    // ruling is made afresh. Stamping afterwards could keep an outdated ruling.
    const std::uint64_t stamp = 1 + qelcore::config::Settings::ChangeCount() + DebugDatabase::Instance().ChangeCount();
    if (const auto kept = ioRecord.mRuling.load(); kept.mStamp == stamp) {
        return kept.mRuling;
    }
    const Ruling ruling = MakeRuling(ioRecord.mFeature);
    ioRecord.mRuling = {stamp, ruling};
    return ruling;
}

bool IsOnByStage(const BetaFeature& inFeature) {
    // Asserted for every stage, even those that ignore the user. Until the entitlement is set the
    // user counts as external, so an internal feature comes out off.
    QEL_ASSERT(HasEntitlementBeenSet(),
               inFeature.mFeatureID + " BetaFeature disabled. UserID has not been registered with BetaFeature yet. "
                                      "Cannot determine if the BetaFeature should be enabled based on internal ID.");
    const bool isOnByDefault = inFeature.GetDefaultEnablement() == DefaultEnablement::kEnabledByDefault;
    switch (inFeature.mStage) {
    case FeatureStage::kOff:
        return false;
    case FeatureStage::kInternal:
        // Noted before the entitlement is read, while RegisterUserID stores the entitlement before
        // it reads the note. If both run at once, either this thread sees the new user or that one
        // sees the note.
        if (RequiresRestart(inFeature)) {
            NoteRestartFeatureEvaluated();
        }
        return isOnByDefault && IsEffectivelyInternal();
    case FeatureStage::kPublicBeta:
        return isOnByDefault;
    case FeatureStage::kReleased:
        return true;
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // about a new stage that the switch does not handle.
    QEL_ASSERT(false, "unknown FeatureStage in IsFeatureEnabled()");
    return false;
}

bool IsOn(const BetaFeature& inFeature, Ruling inRuling) {
    switch (inRuling) {
    case Ruling::kOverriddenOff:
        return false;
    case Ruling::kOverriddenOn:
        return true;
    case Ruling::kReleasedOnly:
        return inFeature.mStage == FeatureStage::kReleased;
    case Ruling::kByStage:
        break;
    }
    return IsOnByStage(inFeature);
}

// Of threads that race to give the first answer, all return the same one.
bool LatchAnswer(FeatureRecord& ioRecord, bool inIsOn) {
    // A failed exchange writes the stored value into this variable. If one thread has stored kOn
    // and another arrives with false, the second finds kOn here and returns true.
    Latch earlier = Latch::kOpen;
    return ioRecord.mLatch.compare_exchange_strong(earlier, inIsOn ? Latch::kOn : Latch::kOff) ? inIsOn
                                                                                               : earlier == Latch::kOn;
}

bool IsOnForUse(FeatureRecord& ioRecord) {
    // A fixed answer ends the call before overrides, stage or entitlement are looked at, so later
    // changes to them do not reach this feature.
    if (const Latch latch = ioRecord.mLatch; latch != Latch::kOpen) {
        return latch == Latch::kOn;
    }

    const BetaFeature& feature = ioRecord.mFeature;
    const Ruling ruling = CurrentRuling(ioRecord);
    bool isOn = IsOn(feature, ruling);
    if (RequiresRestart(feature)) {
        // Another thread may have fixed the opposite answer meanwhile; the marker below must
        // follow the answer that is returned.
        isOn = LatchAnswer(ioRecord, isOn);
    }

    const bool isReleasedByStage = ruling == Ruling::kByStage && feature.mStage == FeatureStage::kReleased;
    // The flag is tested last, so it is raised only when a marker is written. A feature that first
    // turns on later still gets its marker then.
    if (isOn && !isReleasedByStage && IsFirstToRaise(ioRecord.mHasTrailMarker)) {
        qelcore::debug::mirel::TrailMarker("B_" + feature.mFeatureID, "true");
    }
    return isOn;
}

// Asserts and answers null for an unknown id.
FeatureRecord* FindToEvaluate(const char* inFeatureID) {
    QEL_ASSERT(inFeatureID && inFeatureID[0] != 0, "You must provide a non-NULL BetaFeature ID");
    FeatureRecord* const record = Registry::Get().Find(EmptyIfNull(inFeatureID));
    QEL_ASSERT_AS(record, "false",
                  fmt::format("You have asked for the state of a feature that was never registered: {}",
                              EmptyIfNull(inFeatureID)));
    return record;
}

} // namespace

bool IsFeatureEnabled(const char* inFeatureID) {
    FeatureRecord* const record = FindToEvaluate(inFeatureID);
    return record && IsOnForUse(*record);
}

bool WouldFeatureBeEnabled(const char* inFeatureID) {
    FeatureRecord* const record = FindToEvaluate(inFeatureID);
    // Bypasses the latch, so after a change of override this can differ from what IsFeatureEnabled
    // still returns for a restart feature.
    return record && IsOn(record->mFeature, CurrentRuling(*record));
}

void MarkFeatureUsed(const char* inFeatureID) {
    FeatureRecord* const record = FindToEvaluate(inFeatureID);
    // The order matters: a call while the feature is off must not raise the flag, or the event
    // would be lost when the feature comes on.
    if (record && IsOnForUse(*record) && IsFirstToRaise(record->mWasUsed)) {
        analytics::ZRMEvent event("OPERATIONAL", "Beta Feature", "info", "beta-feature-engagement");
        event.AddZRMData("event", "value", inFeatureID);
        analytics::ZRMUsageLogger::LogEvent(event);
    }
}

qelcore::UTF16String GetEnabledFeatureString() {
    qelcore::UTF16String lines;
    for (const auto& [id, feature] : Registry::Get().Features()) {
        // Looked up again by id, because the kept ruling belongs to the record and not to the map
        // entry.
        if (WouldFeatureBeEnabled(id.c_str()) && feature.mStage != FeatureStage::kReleased) {
            lines += feature.GetAsString() + u'\n';
        }
    }
    return lines;
}

bool IsAvailableForUserEnablement(const char* inFeatureID) {
    const std::string_view id = EmptyIfNull(inFeatureID);
    QEL_ASSERT_AS(!id.empty(), "inFeatureID[0] != 0", "You must provide a non-empty BetaFeature ID");
    const FeatureRecord* const record = Registry::Get().Find(id);
    QEL_ASSERT_AS(record, "false",
                  fmt::format("You have asked for the state of a feature ({}) that was never registered.", id));
    if (!record || record->mFeature.GetDefaultEnablement() != DefaultEnablement::kDisabledByDefault) {
        return false;
    }

    // Neither overrides nor the kind of build are consulted here, only the stage and the user.
    switch (record->mFeature.mStage) {
    case FeatureStage::kOff:
    case FeatureStage::kReleased:
        return false;
    case FeatureStage::kInternal:
        return IsEffectivelyInternal();
    case FeatureStage::kPublicBeta:
        return true;
    }
    QEL_ASSERT(false, fmt::format("unknown FeatureStage for {} in MakeAvailableForUserEnablement()", id));
    return false;
}

bool RequiresRestartWhenChanged(const char* inFeatureID) {
    const BetaFeatureMap& map = GetConstBetaFeatureMap();
    const auto iter = map.find(std::string(EmptyIfNull(inFeatureID)));
    return iter != map.end() && RequiresRestart(iter->second);
}

std::string GetDebugDatabaseOverrideKey(const std::string& inFeatureID) {
    return "qelappsupport.feature." + inFeatureID;
}

bool SetFeatureFlagOverride(const char* inFeatureID, FeatureFlagOverride inOverride) {
    const std::string id(EmptyIfNull(inFeatureID));
    const BetaFeatureMap& map = GetConstBetaFeatureMap();
    const auto iter = map.find(id);
    QEL_ASSERT(iter != map.end(), "You have asked to override a feature that was never registered: " + id);
    if (iter == map.end()) {
        return false;
    }
    // The default is written as "-1" and not erased; MakeRuling reads it like a missing entry. A
    // restart feature that has already been answered keeps its answer.
    DebugDatabase::Instance().SetEntry(GetDebugDatabaseOverrideKey(id), std::to_string(static_cast<int>(inOverride)));
    return true;
}

} // namespace qelappsupport::feature

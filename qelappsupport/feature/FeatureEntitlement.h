// Whether the user is one of the maker's own staff, and so gets the features at the internal stage. The user counts as
// external until the host says otherwise. One thread sets the entitlement at a time; any thread may read it.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/string/String.h>

#include <cstdint>

namespace qelappsupport::feature {

// A user id that ends with either of these, in any letter case, is internal. An empty one matches nothing.
inline constexpr qelcore::config::Setting kInternalUserDomainSuffix{"feature.internal_user_domain_suffix",
                                                                    "@internal.invalid"};
inline constexpr qelcore::config::Setting kInternalTestUserAddress{"feature.internal_test_user_address",
                                                                   "tester@test.invalid"};

// The users whom SetEntitlementForFeatures registers. The first must be internal by the two settings above and the
// second must not. While the first is empty it stands for "simulated" followed by the internal domain's suffix.
inline constexpr qelcore::config::Setting kSimulatedInternalUserID{"feature.simulated_internal_user_id"};
inline constexpr qelcore::config::Setting kSimulatedExternalUserID{"feature.simulated_external_user_id",
                                                                   "simulated@external.invalid"};

// Developer key: while it is "true", an internal user sees the product as an external one does.
inline constexpr char kSimulateExternalUserKey[] = "qelappsupport.betafeature.SimulateExternalOrvikID";

enum class FeatureEntitlement : std::int32_t {
    kExternalUser = 0,
    kInternalUser = 1,
};

// Classifies the id and changes nothing. An empty id keeps an internal user internal.
QEL_EXPORT FeatureEntitlement GetFeatureEntitlementForUserID(const qelcore::UTF8String& inUserID);

// Call before the initializers run, or at least before the first feature is evaluated. Going back from internal to
// external asserts and is refused. Also turns the display of assertions off for good, unless the user is internal and
// this is a beta-prime build with a user interface.
QEL_EXPORT void SetEntitlementForFeatures(FeatureEntitlement inEntitlement);

QEL_EXPORT bool HasEntitlementBeenSet();

// Whether the user is internal and does not simulate an external one. Asserts and answers false until it has been set.
QEL_EXPORT bool IsEntitlementSetToInternalFeaturesAllowed();

} // namespace qelappsupport::feature

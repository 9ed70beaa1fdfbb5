// What the evaluation of features and the entitlement need of each other. Any thread.
#pragma once

namespace qelappsupport::feature {

// As IsEntitlementSetToInternalFeaturesAllowed, but it may be asked before the entitlement is set.
bool IsEffectivelyInternal();

// Says that an answer which stands until the next launch has depended on the entitlement.
void NoteRestartFeatureEvaluated();

} // namespace qelappsupport::feature

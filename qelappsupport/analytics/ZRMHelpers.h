// Standard fields and ready-made events, so that every sender spells them alike.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>

namespace qelappsupport::analytics {

namespace zrm {

// Add the public fields "content.type" and "ui.path_to_access", as ZRMEvent::AddZRMData does.
QEL_EXPORT void AddContentType(ZRMEvent& ioEvent, const qelcore::UTF8String& inValue);
QEL_EXPORT void AddUIPathToAccess(ZRMEvent& ioEvent, const qelcore::UTF8String& inValue);

} // namespace zrm

// Builds, and does not log, the event that lists each feature with its stage as JSON under "qel.beta_features".
QEL_EXPORT ZRMEvent BuildBetaFeaturesJSON(const feature::BetaFeatureMap& inFeatures);

// Logs the life-cycle event which says that the user's licence is known.
QEL_EXPORT void LogZRMAppLicensingComplete();

} // namespace qelappsupport::analytics

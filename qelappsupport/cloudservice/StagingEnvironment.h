// The one switch with which a host points every client of the library at the stage services in place of production.
// Off until the host sets it. Any thread.
#pragma once

#include <qelcore/Export.h>

namespace qelappsupport::cloudservice {

QEL_EXPORT void SetIsStagingEnvironment(bool inIsStaging);
QEL_EXPORT bool GetIsStagingEnvironment();

// The one of the two that applies at this moment.
template <typename T>
const T& ForEnvironment(const T& inProduction, const T& inStage) {
    return GetIsStagingEnvironment() ? inStage : inProduction;
}

} // namespace qelappsupport::cloudservice

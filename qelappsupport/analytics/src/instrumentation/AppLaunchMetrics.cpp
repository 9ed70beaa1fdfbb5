#include <qelappsupport/analytics/AppLaunchMetrics.h>

#include <qelcore/utility/ProcessInfo.h>

namespace qelappsupport::analytics {

std::uint64_t GetProcessUpTimeMS() {
    return qelcore::utility::GetCurrentProcessUpTime().count();
}

} // namespace qelappsupport::analytics

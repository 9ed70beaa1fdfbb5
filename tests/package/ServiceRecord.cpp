// A host's own record of a cloud service, written field by field: it must build without a warning.
#include <qelappsupport/cloudservice/ServiceInfo.h>

namespace host {

using namespace qelappsupport::cloudservice;

ServiceInfo DescribeLibrary(const ServiceInstanceID& inID) {
    return {inID, "client", "secret", Scopes{{"read", "write"}}, OnConnectivityError::kRetryRequest, false, 4, 2, {}};
}

} // namespace host

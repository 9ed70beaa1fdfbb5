#include <qelnet/src/NetworkInterfaces.h>

#include <ifaddrs.h>
#include <net/if.h>

namespace qelnet {

bool HasActiveInterface() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return true;
    }
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
        const int family = entry->ifa_addr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        found = (entry->ifa_flags & IFF_UP) && (family == AF_INET || family == AF_INET6);
    }
    freeifaddrs(interfaces);
    return found;
}

} // namespace qelnet

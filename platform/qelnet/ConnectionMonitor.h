// Tells whether this machine is on a network, so that background senders need not try in vain.
#pragma once

#include <qelcore/Export.h>

namespace qelnet {

enum class NetworkState { kOffline = 0, kOnline = 1 };

// Thread-safe; uses no thread of its own.
class QEL_EXPORT ConnectionMonitor {
public:
    ConnectionMonitor() = delete;

    // Bracket a time of frequent asking, in which the system is consulted at most once a second. Pairs may overlap.
    static void Start();
    static void Stop();

    // Online when any interface is up and has an address. Loopback counts, since a service may be local.
    static NetworkState GetNetworkState();
};

} // namespace qelnet

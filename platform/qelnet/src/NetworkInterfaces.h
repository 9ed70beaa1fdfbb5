// What the operating system knows about its network interfaces.
#pragma once

namespace qelnet {

// Whether any interface, loopback included, is up and has an IP address. True if the system will not say.
bool HasActiveInterface();

} // namespace qelnet

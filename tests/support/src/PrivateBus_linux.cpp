/*
 * Runs a D-Bus daemon of its own at the address found in the environment, and refuses to start
 * unless that address ends with the socket name of an IsolatedHome.
 */
#include <tests/support/PrivateBus.h>

#include <fmt/core.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace qeltest {
namespace {

constexpr char kConfiguration[] = R"(<busconfig>
  <listen>{}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Listening anywhere else could take the place of the user's own bus.
std::string GetIsolatedAddress() {
    const char* const address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !std::string_view(address).ends_with(IsolatedHome::kBusSocketName)) {
        throw std::runtime_error("A private bus needs an IsolatedHome");
    }
    return address;
}

} // namespace

PrivateBus::PrivateBus() : mAddress(GetIsolatedAddress()) {
    const std::string file = mFolder / "bus.conf";
    WriteFile(file, fmt::format(kConfiguration, mAddress));
    // Without forking, the daemon stays the direct child, so that the signal from Freeze reaches
    // it.
    mDaemon.emplace("dbus-daemon", std::vector<std::string>{"--nofork", "--print-address", "--config-file", file});
    // The daemon prints its address, guid included, once it listens, so clients can connect from
    // here on.
    if (!mDaemon->WaitForOutput(",guid=")) {
        throw std::runtime_error("dbus-daemon did not start: " + mDaemon->Wait().mErr);
    }
}

void PrivateBus::Freeze() const {
    // SIGSTOP cannot be caught, and the sockets stay open, so clients meet silence, not a lost
    // connection.
    mDaemon->Signal(SIGSTOP);
}

} // namespace qeltest

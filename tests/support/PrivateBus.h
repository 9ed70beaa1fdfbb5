// A real message bus for one test. It listens where `IsolatedHome` has pointed both the session bus and the system bus,
// so this process and its children find it as either, and find no bus before or after. Anybody may own any name.
#pragma once

#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>

#include <optional>
#include <string>

namespace qeltest {

// One at a time. The bus ends with the object, or with the thread that made it.
class PrivateBus {
public:
    // Returns once the bus takes connections. Throws std::runtime_error if it cannot start, or the home is not
    // isolated.
    PrivateBus();

    const std::string& Address() const { return mAddress; }

    // Leaves the bus unresponsive from now on: it accepts connections and never answers.
    void Freeze() const;

private:
    const std::string mAddress;
    const TempDir mFolder;
    std::optional<ChildProcess> mDaemon;
};

} // namespace qeltest

// The number that the desktop shows on the application's icon.
#pragma once

#include <cstdint>
#include <optional>

namespace qelappsupport::analytics {

// Shows the number, or removes the badge. Does not wait for the desktop; changes take effect in order. Does nothing
// where there is no desktop.
void SetLauncherBadge(std::optional<std::uint32_t> inCount);

} // namespace qelappsupport::analytics

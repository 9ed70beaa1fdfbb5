// Which fields every event has, for output that shows developers only what the sender added.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace qelappsupport::analytics {

// The taxonomy and the start time.
inline bool IsHeadingKey(std::string_view inKey) {
    static constexpr auto kKeys = std::to_array<std::string_view>(
        {"event.workflow", "event.subcategory", "event.type", "event.subtype", "event.dts_start"});
    return std::ranges::find(kKeys, inKey) != kKeys.end();
}

// What describes the application, the machine, the user and the session.
inline bool IsMetadataKey(std::string_view inKey) {
    static constexpr auto kKeys = std::to_array<std::string_view>(
        {"event.category", "event.device_guid", "event.guid", "event.language", "event.session_guid", "event.user_guid",
         "event.build", "user.service_level", "qel.user_type", "qel.session_sequence"});
    return inKey.starts_with("source.") || std::ranges::find(kKeys, inKey) != kKeys.end();
}

} // namespace qelappsupport::analytics

// The fields that the library stamps on every event, and the one list of them. The validator admits each without a
// rule, the console shows each at the detail that the table gives, and the host's guide lists the same keys.
#pragma once

#include <qelappsupport/analytics/ZRMConsole.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qelappsupport::analytics {

struct StampedField {
    std::string_view mKey;
    ZRMConsoleDetail mShownFrom; // the least detail at which the console shows the field
};

namespace stamped {
// The taxonomy and the start time, which the console's heading already shows; the constructor stamps them.
inline constexpr ZRMConsoleDetail kHeading = ZRMConsoleDetail::kAllDetails;
// What describes the application, the machine, the user and the session; the transport stamps them, and the
// constructor the identifier.
inline constexpr ZRMConsoleDetail kMetadata = ZRMConsoleDetail::kMostDetails;
// The host's project, which the transport stamps when the host has set one, and the console shows with the sender's
// own fields.
inline constexpr ZRMConsoleDetail kProject = ZRMConsoleDetail::kUserAddedData;
} // namespace stamped

// In byte order of the keys. Not every event carries all of them: while the SDK's binding is in use the transport
// leaves out `event.session_guid`, which the binding adds its own, and, for an authenticated event, `event.user_guid`
// and `user.service_level`; `user.service_level` and `qel.project_id` come only when they are known.
inline constexpr auto kStampedFields = std::to_array<StampedField>({
    {"event.build", stamped::kMetadata},        {"event.category", stamped::kMetadata},
    {"event.device_guid", stamped::kMetadata},  {"event.dts_start", stamped::kHeading},
    {"event.guid", stamped::kMetadata},         {"event.language", stamped::kMetadata},
    {"event.session_guid", stamped::kMetadata}, {"event.subcategory", stamped::kHeading},
    {"event.subtype", stamped::kHeading},       {"event.type", stamped::kHeading},
    {"event.user_guid", stamped::kMetadata},    {"event.workflow", stamped::kHeading},
    {"qel.project_id", stamped::kProject},      {"qel.session_sequence", stamped::kMetadata},
    {"qel.user_type", stamped::kMetadata},      {"source.device", stamped::kMetadata},
    {"source.name", stamped::kMetadata},        {"source.os_version", stamped::kMetadata},
    {"source.platform", stamped::kMetadata},    {"source.version", stamped::kMetadata},
    {"user.service_level", stamped::kMetadata},
});
static_assert(std::ranges::is_sorted(kStampedFields, {}, &StampedField::mKey));

// The entry of a stamped key; null for a key that the sender added.
constexpr const StampedField* FindStampedField(std::string_view inKey) {
    const auto* field = std::ranges::lower_bound(kStampedFields, inKey, {}, &StampedField::mKey);
    return field != kStampedFields.end() && field->mKey == inKey ? field : nullptr;
}

// The taxonomy and the start time.
constexpr bool IsHeadingKey(std::string_view inKey) {
    const StampedField* field = FindStampedField(inKey);
    return field != nullptr && field->mShownFrom == stamped::kHeading;
}

} // namespace qelappsupport::analytics

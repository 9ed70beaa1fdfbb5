// What checking an event against the data dictionaries found. The transport hands it on together with the event.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/string/String.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qelappsupport::analytics {

class ZRMEvent;

// Where the description of a violation sends developers to read about the dictionaries: by default this library's own
// page, for a host that has none of its own.
inline constexpr qelcore::config::Setting kDictionaryDocumentationLink{"analytics.dictionary_documentation_link",
                                                                       "qelappsupport's docs/dictionaries.md"};

enum class Routing : std::int32_t {
    NO_ROUTING = 0,      // No usable dictionary rule.
    LOCAL = 1,           // Stays on this machine.
    GLOBAL_APPROVED = 2, // May be uploaded.
};

struct ValidationResults {
    qelcore::UTF8String mEventPath;
    Routing mRouting = Routing::NO_ROUTING;
    std::vector<std::string> mMissingRequiredKeys;
    std::vector<std::string> mUnexpectedExtraKeys;

    bool IsValid() const {
        return mRouting != Routing::NO_ROUTING && mMissingRequiredKeys.empty() && mUnexpectedExtraKeys.empty();
    }
};

struct ZRMEventStatus {
    ValidationResults mValidationResults;
};

// Tells a developer why the event is invalid, in lines that each end with "\n". Shows no private field, but the values
// of the public ones: it is for this machine's console. The assertion that reports a violation, which leaves the
// machine with the diagnostic trail, names the keys alone.
QEL_EXPORT qelcore::UTF8String GetDictionaryViolationDescription(const ZRMEvent& inEvent,
                                                                 const ValidationResults& inResults);

} // namespace qelappsupport::analytics

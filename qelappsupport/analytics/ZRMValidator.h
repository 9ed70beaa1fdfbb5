// The data dictionaries: which events an application may send, where each may go and which keys it carries. A
// dictionary is a JSON file whose name ends in ".ddj":
//
//     {"Events": [{"workflow": "EXPORT", "subcategory": "Video", "routing": "GLOBAL_APPROVED", "children": [
//         {"type": "click", "subtype": "start-button", "data": ["content.frame_count"]},
//         {"type": "info", "subtype": "encoder-state", "routing": "LOCAL"}
//     ]}]}
//
// Each node without "children" is one rule. It inherits the taxonomy and the routing from the nodes around it, but not
// "data". Of two rules for one path the first stays, and the second asserts.
//
// A validator has no lock: fill it first, and then read it from any number of threads.
#pragma once

#include <qelappsupport/analytics/ZRMEventStatus.h>
#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace qelcore::filesupport {
class Dir;
}

namespace qelappsupport::analytics {

// The one folder of the application's dictionaries, the library's own among them. Unless set: "zrm_dictionaries" beside
// the folder of the application's modules.
inline constexpr qelcore::config::Setting kDictionaryFolder{"folders.dictionaries"};

struct DictionaryLoadPerformanceData {
    std::uint64_t mNumberOfFilesLoaded = 0;
    std::uint64_t mTotalSizeInKb = 0;
    std::uint64_t mLoadTimeInMs = 0;
};

class QEL_EXPORT ZRMValidator {
public:
    // One rule.
    struct DataValidator {
        qelcore::UTF8String mEventPath;
        Routing mRouting = Routing::NO_ROUTING;
        std::set<qelcore::ImmutableString> mRequiredKeys;
    };
    using DataValidatorList = std::vector<DataValidator>;

    // Adds the rules of one dictionary; null, a text that is no JSON and one without "Events" have none. Throws
    // boost::bad_any_cast, adding nothing, for a member of the wrong type.
    void ParseTaxonomyInPlace(const char* inText);

    // Adds the rules of the folder's dictionaries, in byte order of their names. Throws std::runtime_error at the first
    // that cannot be read or has a member of the wrong type; the rules of those before it stay.
    DictionaryLoadPerformanceData LoadDirectory(const qelcore::filesupport::Dir& inFolder);

    // LoadDirectory for kDictionaryFolder.
    DictionaryLoadPerformanceData LoadBundledDictionaries();

    // Whether there is a rule for exactly this path.
    bool ValidEventPath(const qelcore::UTF8String& inPath) const;

    // Compares the event's public keys with its rule. Both lists come out in byte order. The keys that the transport
    // adds to every event are never unexpected, and the transport's own reports of violations need no rule.
    ValidationResults ValidateEvent(const ZRMEvent& inEvent) const;

    // The routing that ValidateEvent would report.
    Routing GetRouting(const ZRMEvent& inEvent) const;

    // "workflow|subcategory|type|subtype"
    static qelcore::UTF8String BuildEventPath(const ZRMEvent& inEvent);
    static qelcore::UTF8String BuildEventPath(std::string_view inWorkflow, std::string_view inSubcategory,
                                              std::string_view inType, std::string_view inSubtype);

private:
    void Merge(DataValidatorList inRules);

    std::map<qelcore::UTF8String, DataValidator> mRules;
};

} // namespace qelappsupport::analytics

/*
 * Loads the rules for analytics events and checks events against them. Dictionary files are read
 * and parsed, on several threads if there are many, and then merged by the calling thread into
 * mRules, whose key is the event path: four fields joined by "|". ValidateEvent finds the rule for
 * a path and compares keys, while GetRouting stops at the routing and so costs less. Lookups take
 * no lock, so loading has to be finished before other threads validate.
 */
#include <qelappsupport/analytics/ZRMValidator.h>

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/src/event/StampedFields.h>
#include <qelappsupport/analytics/src/transport/DictionaryParser.h>
#include <qelappsupport/analytics/src/transport/ValidationErrorEvent.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/filesupport/CommonDirs.h>
#include <qelcore/logging/Log.h>
#include <qelcore/threads/Parallel.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace qelappsupport::analytics {
namespace {

using qelcore::UTF8String;
using qelcore::filesupport::Dir;
using qelcore::filesupport::File;

// Sixteen files or more are worth reading on several threads.
constexpr qelcore::threads::BlockPolicy kLoadPolicy{.mMaxSerialCount = 15, .mBlockSize = 4};

struct LoadedDictionary {
    ZRMValidator::DataValidatorList mRules;
    // Rounded down for each file before the sum is taken: 2500 bytes of text count as 2501 / 1024
    // = 2, and a text of fewer than 1023 bytes counts as 0.
    std::uint64_t mSizeInKb = 0;
};

// Reports a failure, and then has no result.
std::optional<LoadedDictionary> LoadSingleDictionary(const File& inFile) {
    // May run on a worker thread, so a failure becomes an empty result here. LoadDirectory turns
    // that into an exception on its caller's thread.
    try {
        const std::string text = qelcore::filesupport::IPlatformByteStream(inFile).ReadToEnd();
        // The reported size counts a terminating NUL.
        return LoadedDictionary{ParseDictionary(text), (text.size() + 1) / 1024};
    } catch (...) {
        const std::string description =
            qelcore::logging::LogException(std::current_exception(), "qelappsupport.analytics.LoadSingleDictionary");
        QEL_ASSERT(false, "Exception reading single data dictionaries from disk: " + description);
        return std::nullopt;
    }
}

// The fields, the required keys and the stamped keys, which need no rule, are all in byte order, so one pass over each
// compares them.
void CompareKeys(const ZRMEvent::DataMap& inFields, const std::set<qelcore::ImmutableString>& inRequiredKeys,
                 ValidationResults& ioResults) {
    // With fields a, c and s, required keys a and b, and s as the only stamped key: a is required
    // and passes; at c, b has been overtaken and is missing, and c itself is unexpected; s is
    // allowed. The result is b missing and c unexpected.
    auto required = inRequiredKeys.begin();
    auto allowed = kStampedFields.begin();
    for (const auto& [key, value] : inFields) {
        if (allowed != kStampedFields.end() && allowed->mKey != key) {
            // Searches onward from the last position, which is enough because later fields have
            // greater keys.
            allowed =
                std::find_if(allowed, kStampedFields.end(), [&](const auto& inField) { return inField.mKey >= key; });
        }
        const bool isAllowed = allowed != kStampedFields.end() && allowed->mKey == key;

        // A required key smaller than the current field cannot turn up any more, so it is missing.
        for (; required != inRequiredKeys.end() && *required < key; ++required) {
            ioResults.mMissingRequiredKeys.push_back(required->ToString());
        }
        const bool isRequired = required != inRequiredKeys.end() && *required == key;

        if (!isAllowed && !isRequired) {
            ioResults.mUnexpectedExtraKeys.push_back(key);
        }
        // A key can be both stamped and required, so each position moves on by itself.
        std::advance(allowed, isAllowed ? 1 : 0);
        std::advance(required, isRequired ? 1 : 0);
    }
    // What is left sorts after the last field. For an event without fields, these are all the
    // required keys.
    for (; required != inRequiredKeys.end(); ++required) {
        ioResults.mMissingRequiredKeys.push_back(required->ToString());
    }
}

} // namespace

void ZRMValidator::ParseTaxonomyInPlace(const char* inText) {
    if (inText) {
        Merge(ParseDictionary(inText));
    }
}

DictionaryLoadPerformanceData ZRMValidator::LoadDirectory(const Dir& inFolder) {
    const auto start = std::chrono::steady_clock::now();

    std::vector<File> files = inFolder.Files();
    // The comparison is exact, so a file ending in ".DDJ" is left out.
    std::erase_if(files, [](const File& inFile) { return inFile.GetExtension() != u".ddj"; });

    // Sized in advance, so that each thread writes to its own element and needs no lock. It also
    // keeps the merge in the order of the files, whichever is parsed first.
    std::vector<std::optional<LoadedDictionary>> dictionaries(files.size());
    qelcore::threads::ForEachIndexInBlocks(
        files.size(), [&](std::size_t inIndex) { dictionaries[inIndex] = LoadSingleDictionary(files[inIndex]); },
        kLoadPolicy);

    DictionaryLoadPerformanceData figures{.mNumberOfFilesLoaded = files.size()};
    for (std::optional<LoadedDictionary>& dictionary : dictionaries) {
        if (!dictionary) {
            // Rules from files ahead of the unreadable one have been merged by then and stay in
            // place.
            throw std::runtime_error("Failure reading data dictionary");
        }
        figures.mTotalSizeInKb += dictionary->mSizeInKb;
        Merge(std::move(dictionary->mRules));
    }
    // Whole milliseconds, rounded down, for listing, parsing and merging together: 12.9 ms is
    // reported as 12.
    figures.mLoadTimeInMs = (std::chrono::steady_clock::now() - start) / std::chrono::milliseconds(1);
    return figures;
}

DictionaryLoadPerformanceData ZRMValidator::LoadBundledDictionaries() {
    // A folder named by the setting replaces the bundled one; the two are not combined.
    if (const std::string folder = kDictionaryFolder.Get(); !folder.empty()) {
        return LoadDirectory(Dir(folder));
    }
    return LoadDirectory(Dir(qelcore::filesupport::commondirs::ApplicationModules().Parent(), "zrm_dictionaries"));
}

void ZRMValidator::Merge(DataValidatorList inRules) {
    for (DataValidator& rule : inRules) {
        // Copied because the next line moves from rule, while the path is still needed as the key
        // and in the assertion's text.
        const UTF8String path = rule.mEventPath;
        // The first rule for a path wins. A later one raises the assertion and is otherwise
        // ignored.
        const auto insertResult = mRules.try_emplace(path, std::move(rule));
        QEL_ASSERT(insertResult.second, "Multiple defined rules exist in zrm dictionaries for the following path (is "
                                        "this an incremental build?): " +
                                            path);
    }
}

bool ZRMValidator::ValidEventPath(const UTF8String& inPath) const {
    return mRules.contains(inPath);
}

ValidationResults ZRMValidator::ValidateEvent(const ZRMEvent& inEvent) const {
    ValidationResults results{.mEventPath = BuildEventPath(inEvent)};
    // The report of a violation needs no rule. If it did, a dictionary without one would make each
    // report a violation of its own.
    if (IsValidationErrorPath(results.mEventPath)) {
        results.mRouting = Routing::GLOBAL_APPROVED;
    } else if (const auto rule = mRules.find(results.mEventPath); rule != mRules.end()) {
        results.mRouting = rule->second.mRouting;
        CompareKeys(inEvent.GetData(), rule->second.mRequiredKeys, results);
    }
    return results;
}

Routing ZRMValidator::GetRouting(const ZRMEvent& inEvent) const {
    const UTF8String path = BuildEventPath(inEvent);
    // Makes the same exception as ValidateEvent. The two must agree, because BroadcastEvent asks
    // here whether the later validation will find no rule.
    if (IsValidationErrorPath(path)) {
        return Routing::GLOBAL_APPROVED;
    }
    const auto rule = mRules.find(path);
    return rule == mRules.end() ? Routing::NO_ROUTING : rule->second.mRouting;
}

UTF8String ZRMValidator::BuildEventPath(const ZRMEvent& inEvent) {
    return BuildEventPath(inEvent.GetField("event.workflow"), inEvent.GetField("event.subcategory"),
                          inEvent.GetField("event.type"), inEvent.GetField("event.subtype"));
}

UTF8String ZRMValidator::BuildEventPath(std::string_view inWorkflow, std::string_view inSubcategory,
                                        std::string_view inType, std::string_view inSubtype) {
    UTF8String path;
    // The 3 is for the separators. "PERFORMANCE|Lifecycle|complete|init-data-dictionaries" takes
    // 11 + 9 + 8 + 22 + 3 = 53 bytes.
    path.reserve(inWorkflow.size() + inSubcategory.size() + inType.size() + inSubtype.size() + 3);
    path.append(inWorkflow).append("|").append(inSubcategory).append("|").append(inType).append("|").append(inSubtype);
    return path;
}

} // namespace qelappsupport::analytics

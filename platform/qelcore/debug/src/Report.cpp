/*
 * Builds the entries that say where and when a report arose, and the hash that identifies a check.
 */
#include <qelcore/debug/Report.h>

#include <qelcore/utility/Hash.h>

#include <fmt/chrono.h>

#include <ctime>

namespace qelcore::debug {

utility::Dictionary CreateDebugDictionary(std::source_location inWhere) {
    const std::string_view path = inWhere.file_name();
    // Without a slash, rfind returns npos, and adding 1 wraps to 0, which keeps the whole path.
    const std::string_view fileName = path.substr(path.rfind('/') + 1);
    return {
        {kDebugSourceFile, path},
        {kDebugSourceLine, inWhere.line()},
        {kDebugSourceFunction, std::string_view(inWhere.function_name())},
        {kDebugSourceLocation, fmt::format("{}:{}", fileName, inWhere.line())},
        {kDebugTimestamp, fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", fmt::gmtime(std::time(nullptr)))},
    };
}

utility::Dictionary CreateDebugDictionary(utility::Dictionary inExtra, std::source_location inWhere) {
    for (const auto& [key, value] : CreateDebugDictionary(inWhere)) {
        // Replaces an entry of the same key in inExtra, so a source line given there gives way to
        // the real one.
        inExtra.Set(key, value);
    }
    return inExtra;
}

Guid ComputeAssertHashGuid(std::string_view inFile, std::string_view inDetail, int inLine) {
    utility::HashValueMixerState state;
    UpdateHashState(state, fmt::format("{}\n{}\n{}", inFile, inLine, inDetail));
    return GetHashResult(state);
}

} // namespace qelcore::debug

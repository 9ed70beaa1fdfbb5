#include <qelappsupport/cloudservice/Scopes.h>

#include <fmt/format.h>

namespace qelappsupport::cloudservice {

qelcore::UTF8String Scopes::AsUTF8String() const {
    return fmt::format("{}", fmt::join(mScopeSet, ","));
}

Scopes GetScopesFromString(std::string_view inList, std::string_view inSeparator) {
    Scopes scopes;
    while (!inSeparator.empty()) {
        const std::size_t end = inList.find(inSeparator);
        if (end == inList.npos) {
            break;
        }
        scopes.mScopeSet.emplace(inList.substr(0, end));
        inList.remove_prefix(end + inSeparator.size());
    }
    scopes.mScopeSet.emplace(inList);
    return scopes;
}

} // namespace qelappsupport::cloudservice

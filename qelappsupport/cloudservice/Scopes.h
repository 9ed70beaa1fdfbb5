// The set of scopes for which the identity service issues an access token.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <compare>
#include <set>
#include <string_view>

namespace qelappsupport::cloudservice {

// A plain value: Scopes{{"openid", "profile"}}. Names are kept as they are given, blank or empty ones included.
struct QEL_EXPORT Scopes {
    std::set<qelcore::ImmutableString> mScopeSet;

    // The names joined by commas. Equal sets give equal texts.
    qelcore::UTF8String AsUTF8String() const;

    friend auto operator<=>(const Scopes&, const Scopes&) = default;
};

// Cuts the list at every occurrence of the whole separator. Nothing is trimmed or dropped, so the result is never
// empty: an empty list gives one empty name. With an empty separator the whole list is one name.
QEL_EXPORT Scopes GetScopesFromString(std::string_view inList, std::string_view inSeparator);

} // namespace qelappsupport::cloudservice

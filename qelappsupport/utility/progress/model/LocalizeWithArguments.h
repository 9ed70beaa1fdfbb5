// Makes the status texts and tooltips of progress items from localisation keys.
#pragma once

#include <qelcore/config/Localizer.h>
#include <qelcore/string/String.h>

#include <string_view>

namespace qelappsupport::utility {

// The text of a "$$$/" key with @0, @1 and @2 filled in. Any other placeholder becomes empty. Any thread.
inline qelcore::UTF16String LocalizeWithArguments(std::string_view inKey, std::u16string_view inText0,
                                                  std::u16string_view inText1, std::u16string_view inText2 = {}) {
    return qelcore::config::Localize(inKey, {inText0, inText1, inText2});
}

} // namespace qelappsupport::utility

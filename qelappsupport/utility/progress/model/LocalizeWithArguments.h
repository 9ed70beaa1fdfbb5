// Makes the status texts and tooltips of progress items from localisation keys.

#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <string_view>

namespace qelappsupport::utility {

// The text of a "$$$/" key with @0, @1 and @2 filled in. Any other placeholder becomes empty. Any thread.
QEL_EXPORT qelcore::UTF16String LocalizeWithArguments(std::string_view inKey, std::u16string_view inText0,
                                                      std::u16string_view inText1, std::u16string_view inText2 = {});

} // namespace qelappsupport::utility

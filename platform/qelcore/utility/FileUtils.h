// Making a file name of any text. Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <string_view>

namespace qelcore::utility::FileUtils {

// The composed Unicode form (NFC), so that names which look the same are the same.
[[nodiscard]] QEL_EXPORT UTF16String NormalizePathForSaving(std::u16string_view inPath);

// Replaces what any common file system refuses in a name: control characters and / \ : * ? " < > |. The names "." and
// ".." are replaced too, so the result never leads out of a folder. Its length is not limited.
QEL_EXPORT void ReplaceIllegalFileNameCharacters(UTF16String& ioName, char16_t inReplacement);

} // namespace qelcore::utility::FileUtils

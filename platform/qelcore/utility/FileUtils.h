// Operations on file names and on paths given as text. Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <string_view>

namespace qelcore::utility::FileUtils {

// Makes the text the file's whole content, in place; SafeSave is for a file that matters. Throws file_exception.
QEL_EXPORT void SimpleWriteStringToFile(std::u16string_view inPath, std::string_view inText);

// Creates the folder and its missing parents. Returns whether it exists afterwards.
QEL_EXPORT bool EnsureDirectoryExists(std::u16string_view inPath);

// The path with a separator at its end. An empty path stays empty, rather than become the root.
[[nodiscard]] QEL_EXPORT UTF16String AddTrailingSlash(std::u16string_view inPath);

// The composed Unicode form (NFC), so that names which look the same are the same.
[[nodiscard]] QEL_EXPORT UTF16String NormalizePathForSaving(std::u16string_view inPath);

// Replaces what any common file system refuses in a name: control characters and / \ : * ? " < > |. The names "." and
// ".." are replaced too, so the result never leads out of a folder. Its length is not limited.
QEL_EXPORT void ReplaceIllegalFileNameCharacters(UTF16String& ioName, char16_t inReplacement);

} // namespace qelcore::utility::FileUtils

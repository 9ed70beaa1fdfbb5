// The text types, conversions between their encodings, and everyday operations on text.
//
// No conversion fails: an ill-formed sequence becomes U+FFFD. Nothing here depends on the process's locale, and
// everything may be called from any thread.
#pragma once

#include <qelcore/Export.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace qelcore {

using UTF8String = std::string;
using UTF16String = std::u16string;

} // namespace qelcore

namespace qelcore::string {

QEL_EXPORT UTF16String UTF8to16(std::string_view inText);
QEL_EXPORT UTF8String UTF16to8(std::u16string_view inText);

// For text that is known to be ASCII, which is a subset of UTF-8.
inline UTF16String AsciiToUTF16(std::string_view inText) {
    return UTF8to16(inText);
}

// Full Unicode case mapping, the same in every language. The result may differ in length from the argument.
QEL_EXPORT UTF8String LowerCase(std::string_view inText);
QEL_EXPORT UTF16String LowerCase(std::u16string_view inText);
QEL_EXPORT UTF8String UpperCase(std::string_view inText);
QEL_EXPORT UTF16String UpperCase(std::u16string_view inText);

// The text without the ASCII white space at its start, at its end, or at both.
[[nodiscard]] QEL_EXPORT UTF8String LeftTrim(std::string_view inText);
[[nodiscard]] QEL_EXPORT UTF16String LeftTrim(std::u16string_view inText);
[[nodiscard]] QEL_EXPORT UTF8String RightTrim(std::string_view inText);
[[nodiscard]] QEL_EXPORT UTF16String RightTrim(std::u16string_view inText);
[[nodiscard]] QEL_EXPORT UTF8String Trim(std::string_view inText);
[[nodiscard]] QEL_EXPORT UTF16String Trim(std::u16string_view inText);

// Fills the placeholders @0 to @9 with the replacement of that index, or with nothing if there is none. Replacements
// are not searched for placeholders, so they may come from anywhere: ReplaceInString(u"Copy of @0", {name}).
[[nodiscard]] QEL_EXPORT UTF16String ReplaceInString(std::u16string_view inText,
                                                     std::initializer_list<std::u16string_view> inReplacements);

} // namespace qelcore::string

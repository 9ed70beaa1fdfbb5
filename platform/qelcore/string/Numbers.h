// Numbers read from text and written for people, whatever the process's locale. Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstdint>
#include <string_view>

namespace qelcore::string {

// Reads a text that is one decimal integer, with an optional sign and white space around it. Returns false, and leaves
// outNumber as it is, for any other text and for a number out of range.
QEL_EXPORT bool StringToNumber(int& outNumber, std::string_view inText);
QEL_EXPORT bool StringToNumber(int& outNumber, std::u16string_view inText);

// Reads as a stream does: skips white space, takes a sign and digits, and ignores the rest. Gives 0 if there is no
// number, and the nearest int for one out of range.
QEL_EXPORT int ReadLeadingInteger(std::string_view inText);

// A byte count in the largest unit of 1,024 that it fills: "512 bytes", "1.50 MB".
QEL_EXPORT UTF16String NumberToMemoryString(std::uint64_t inBytes, int inDecimals = 2);

} // namespace qelcore::string

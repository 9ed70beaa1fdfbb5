// How the fault commands read their arguments. Keywords match in any case of the letters A to Z, and of those alone.
#pragma once

#include <optional>
#include <string_view>

namespace qelappsupport::commands {

bool Contains(std::u16string_view inArguments, std::u16string_view inKeyword);
bool BeginsWith(std::u16string_view inArguments, std::u16string_view inKeyword);

// What follows the keyword, if the arguments begin with it.
std::optional<std::u16string_view> After(std::u16string_view inArguments, std::u16string_view inKeyword);

// The decimal number at the start of the text, after any white space. 0 if there is none or it is out of range.
int ReadInteger(std::u16string_view inText);

// ReadInteger from the first blank on, or from the start if there is no blank: "7" gives 7, and "1 2" gives 2.
int ParseIntArgument(std::u16string_view inArguments);

} // namespace qelappsupport::commands

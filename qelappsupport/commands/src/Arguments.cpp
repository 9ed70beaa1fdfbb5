/*
 * Matches keywords by folding both sides to lower case, and reads numbers by cutting out the
 * leading digits, without changing the caller's text.
 */
#include <qelappsupport/commands/src/Arguments.h>

#include <qelcore/string/Numbers.h>

#include <algorithm>

namespace qelappsupport::commands {
namespace {

char16_t Fold(char16_t inUnit) {
    return inUnit >= u'A' && inUnit <= u'Z' ? static_cast<char16_t>(inUnit - u'A' + u'a') : inUnit;
}

} // namespace

bool Contains(std::u16string_view inArguments, std::u16string_view inKeyword) {
    return !std::ranges::search(inArguments, inKeyword, {}, Fold, Fold).empty();
}

// Arguments shorter than the keyword give a shorter substr, so the lengths differ and the answer
// is false.
bool BeginsWith(std::u16string_view inArguments, std::u16string_view inKeyword) {
    return std::ranges::equal(inArguments.substr(0, inKeyword.size()), inKeyword, {}, Fold, Fold);
}

// The view returned points into the caller's text and must not outlive it.
std::optional<std::u16string_view> After(std::u16string_view inArguments, std::u16string_view inKeyword) {
    return BeginsWith(inArguments, inKeyword) ? std::optional(inArguments.substr(inKeyword.size())) : std::nullopt;
}

int ReadInteger(std::u16string_view inText) {
    const qelcore::UTF16String text = qelcore::string::LeftTrim(inText);
    // "-12 x" is cut to "-12". With nothing but digits, end is npos and substr keeps the whole
    // text.
    const std::size_t end = text.find_first_not_of(u"0123456789", 1); // The first character may be a sign.
    int number = 0;
    qelcore::string::StringToNumber(number, text.substr(0, end));
    return number;
}

int ParseIntArgument(std::u16string_view inArguments) {
    const std::size_t blank = inArguments.find(u' ');
    return ReadInteger(blank == inArguments.npos ? inArguments : inArguments.substr(blank));
}

} // namespace qelappsupport::commands

/*
 * Converts text between UTF-8 and UTF-16, maps its case, trims white space and fills numbered
 * placeholders. Both conversions run through one template, which copies pure ASCII directly and
 * otherwise goes code point by code point. UTF-8 case mapping handles ASCII itself and takes other
 * text through UTF-16 to ICU. The trimming helpers only narrow views, which the public functions
 * then copy into strings. Nothing here keeps state between calls.
 */
#include <qelcore/string/String.h>

#include <boost/nowide/utf/convert.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace qelcore::string {
namespace {

// The unsigned cast matters where char is signed: byte 0xE9 would be negative there and pass the
// test. Empty text counts as ASCII.
template <typename Char>
bool IsASCII(std::basic_string_view<Char> inText) {
    return std::ranges::all_of(inText, [](Char inUnit) { return std::make_unsigned_t<Char>(inUnit) < 0x80; });
}

template <typename To, typename From>
std::basic_string<To> Transcode(std::basic_string_view<From> inText) {
    if (IsASCII(inText)) {
        return {inText.begin(), inText.end()};
    }
    namespace utf = boost::nowide::utf;
    std::basic_string<To> result;
    // Enough for UTF-16 output, which never has more units than the UTF-8 has bytes. UTF-8 output
    // may outgrow it, as € turns one unit into three bytes.
    result.reserve(inText.size());
    for (auto next = inText.begin(); next != inText.end();) {
        const auto start = next;
        utf::code_point point = utf::utf_traits<From>::decode(next, inText.end());
        // The search starts one unit after the bad sequence's first, so each pass advances and the
        // loop ends. For E9 followed by a quote it stops at the quote, which is decoded next.
        if (point == utf::illegal || point == utf::incomplete) {
            // The decoder has also consumed the unit that broke the sequence, which may be a sound character.
            next = std::find_if_not(start + 1, next, utf::utf_traits<From>::is_trail);
            point = U'\uFFFD';
        }
        utf::utf_traits<To>::encode(point, std::back_inserter(result));
    }
    return result;
}

enum class Case { kLower, kUpper };

UTF16String MapCase(std::u16string_view inText, Case inCase) {
    icu::UnicodeString text(inText.data(), static_cast<std::int32_t>(inText.size()));
    if (inCase == Case::kLower) {
        // The root locale keeps the result independent of the user's language: "I" becomes "i"
        // even on a Turkish system.
        text.toLower(icu::Locale::getRoot());
    } else {
        text.toUpper(icu::Locale::getRoot());
    }
    // The length is read after the mapping, which can change it: "straße" has 6 units, "STRASSE"
    // 7.
    return {text.getBuffer(), static_cast<std::size_t>(text.length())};
}

UTF8String MapCase(std::string_view inText, Case inCase) {
    if (!IsASCII(inText)) {
        // The round trip also turns ill-formed bytes into U+FFFD.
        return UTF16to8(MapCase(UTF8to16(inText), inCase));
    }
    const char from = inCase == Case::kLower ? 'A' : 'a';
    const char to = inCase == Case::kLower ? 'a' : 'A';
    UTF8String result(inText);
    for (char& letter : result) {
        if (letter >= from && letter <= from + ('z' - 'a')) {
            // Shifts within the alphabet: for lower case, 'Z' gives 90 - 65 + 97 = 122, which is
            // 'z'.
            letter = static_cast<char>(letter - from + to);
        }
    }
    return result;
}

// The final 0 ends the set for the searches, which take it as a null-terminated string, so null
// characters in a text are not trimmed.
template <typename Char>
constexpr Char kWhiteSpace[] = {' ', '\t', '\n', '\v', '\f', '\r', 0};

template <typename Char>
std::basic_string_view<Char> SkipLeadingSpace(std::basic_string_view<Char> inText) {
    // Text of nothing but white space yields npos; without the clamp to the size, substr would
    // throw.
    return inText.substr(std::min(inText.find_first_not_of(kWhiteSpace<Char>), inText.size()));
}

template <typename Char>
std::basic_string_view<Char> SkipTrailingSpace(std::basic_string_view<Char> inText) {
    return inText.substr(0, inText.find_last_not_of(kWhiteSpace<Char>) + 1); // npos + 1 is 0
}

} // namespace

UTF16String UTF8to16(std::string_view inText) {
    return Transcode<char16_t>(inText);
}

UTF8String UTF16to8(std::u16string_view inText) {
    return Transcode<char>(inText);
}

UTF8String LowerCase(std::string_view inText) {
    return MapCase(inText, Case::kLower);
}

UTF16String LowerCase(std::u16string_view inText) {
    return MapCase(inText, Case::kLower);
}

UTF8String UpperCase(std::string_view inText) {
    return MapCase(inText, Case::kUpper);
}

UTF16String UpperCase(std::u16string_view inText) {
    return MapCase(inText, Case::kUpper);
}

UTF8String LeftTrim(std::string_view inText) {
    return UTF8String(SkipLeadingSpace(inText));
}

UTF16String LeftTrim(std::u16string_view inText) {
    return UTF16String(SkipLeadingSpace(inText));
}

UTF8String RightTrim(std::string_view inText) {
    return UTF8String(SkipTrailingSpace(inText));
}

UTF16String RightTrim(std::u16string_view inText) {
    return UTF16String(SkipTrailingSpace(inText));
}

UTF8String Trim(std::string_view inText) {
    return RightTrim(SkipLeadingSpace(inText));
}

UTF16String Trim(std::u16string_view inText) {
    return RightTrim(SkipLeadingSpace(inText));
}

// An index is a single digit, so "@12" is placeholder 1 followed by a "2". Inserted text is not
// scanned again.
UTF16String ReplaceInString(std::u16string_view inText, std::initializer_list<std::u16string_view> inReplacements) {
    UTF16String result;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const bool isPlaceholder =
            inText[i] == u'@' && i + 1 < inText.size() && inText[i + 1] >= u'0' && inText[i + 1] <= u'9';
        // The else branch moves i onto the digit before it checks the index, so a placeholder
        // without a replacement vanishes whole.
        if (!isPlaceholder) {
            result += inText[i];
        } else if (const auto index = static_cast<std::size_t>(inText[++i] - u'0'); index < inReplacements.size()) {
            result += std::data(inReplacements)[index];
        }
    }
    return result;
}

} // namespace qelcore::string

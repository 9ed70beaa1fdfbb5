/*
 * Exercises the string functions, number parsing and formatting, and the localizer that builds on
 * placeholders. Most inputs sit at an edge: broken sequences, neighbours of the alphabet, overflow
 * and empty text.
 */
#include <qelcore/string/String.h>

#include <qelcore/config/Localizer.h>
#include <qelcore/string/Numbers.h>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <tuple>

namespace qelcore::string {
namespace {

using namespace std::literals;

TEST(String, ConvertsBetweenEncodingsWithoutLoss) {
    // The s suffix keeps the embedded null, where a plain literal would end after "a". The
    // characters take 1, 1, 2, 3 and 4 bytes, but only 6 UTF-16 units.
    const auto utf8 = "a\0é€😀"s;
    const auto utf16 = u"a\0é€😀"s;
    EXPECT_EQ(UTF8to16(utf8), utf16);
    EXPECT_EQ(UTF16to8(utf16), utf8);
}

TEST(String, ReplacesIllFormedSequencesAndKeepsTheirNeighbours) {
    // A sequence cut short gives one U+FFFD however many bytes it had, while an overlong form or a
    // surrogate gives one for each byte.
    const std::pair<const char*, const char16_t*> cases[] = {
        {"x\xFFy", u"x\uFFFDy"},                   // never a lead byte
        {"caf\xE9\"", u"caf\uFFFD\""},             // Latin-1, followed by a character that must not be swallowed
        {"\xE2\x82é", u"\uFFFDé"},                 // cut short by the next character
        {"x\xF0\x9F\x98", u"x\uFFFD"},             // cut short by the end
        {"\xE0\x80\xAF.", u"\uFFFD\uFFFD\uFFFD."}, // an overlong "/"
        {"\xED\xA0\x80.", u"\uFFFD\uFFFD\uFFFD."}, // a surrogate
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(UTF8to16(bytes), expected) << testing::PrintToString(bytes);
    }
    // Two high surrogates and a low one, all unpaired; the letters between them must survive.
    EXPECT_EQ(UTF16to8(u"\xD83Dx\xDE00y\xD83D"), "\uFFFDx\uFFFDy\uFFFD");
}

TEST(String, MapsCaseInAndBeyondASCII) {
    // The characters @, [, ` and { border the two letter ranges, so a bound that is off by one
    // shows here.
    EXPECT_EQ(LowerCase("@AZ[`az{"), "@az[`az{");
    EXPECT_EQ(UpperCase("@AZ[`az{"), "@AZ[`AZ{");
    EXPECT_EQ(LowerCase("ÉI"), "éi");
    EXPECT_EQ(UpperCase(u"straße"), u"STRASSE");
    EXPECT_EQ(LowerCase(u""), u"");
}

TEST(String, TrimsOnlyTheEndsAskedFor) {
    EXPECT_EQ(LeftTrim(" \ta b\n"), "a b\n");
    EXPECT_EQ(RightTrim(u" a b\r\n"), u" a b");
    EXPECT_EQ(Trim(" a "), "a");
    // With no other character to find, both searches return npos, which each trim handles in its
    // own way.
    EXPECT_EQ(LeftTrim("  "), "");
    EXPECT_EQ(RightTrim("  "), "");
}

TEST(String, FillsPlaceholdersInOnePass) {
    // The replacements look like placeholders themselves, so a second pass would swap them again.
    // "@2" has no replacement and disappears; an "@" without a digit stays.
    EXPECT_EQ(ReplaceInString(u"@1 of @0@2, a@b @", {u"@1", u"@0"}), u"@0 of @1, a@b @");
}

TEST(Numbers, ReadsWholeAndLeadingIntegers) {
    // An empty optional marks text that is not wholly a number. Overflow fails as a whole number
    // but reads as INT_MAX when only the leading integer is asked for.
    const std::tuple<const char*, std::optional<int>, int> cases[] = {
        {"42", 42, 42},  {" -7 ", -7, -7}, {"+3", 3, 3}, {"12abc", {}, 12},
        {"0x10", {}, 0}, {"abc", {}, 0},   {"", {}, 0},  {"99999999999", {}, INT_MAX},
    };
    for (const auto& [text, whole, leading] : cases) {
        SCOPED_TRACE(text);
        // No case expects -1, so finding it afterwards proves that a failed conversion left the
        // variable alone.
        int number = -1;
        EXPECT_EQ(StringToNumber(number, UTF8to16(text)), whole.has_value());
        EXPECT_EQ(number, whole.value_or(-1));
        EXPECT_EQ(ReadLeadingInteger(text), leading);
    }
}

TEST(Numbers, ShowsMemorySizes) {
    EXPECT_EQ(NumberToMemoryString(1023), u"1023 bytes");
    EXPECT_EQ(NumberToMemoryString(1024), u"1.00 KB");
    // 3 << 19 is 1,572,864, or 1.5 times 1024 squared.
    EXPECT_EQ(NumberToMemoryString(3 << 19, 1), u"1.5 MB");
    EXPECT_EQ(NumberToMemoryString(UINT64_MAX), u"16.00 EB");
}

TEST(Localizer, PrefersATranslationToTheEnglishTextAndLeavesPlainNames) {
    config::Localizer::Get().SetTranslations({{"$$$/Test/Copy", u"Kopie von @0"}, {"plain", u"wrong"}});
    EXPECT_EQ(config::Localize("$$$/Test/Copy=Copy of @0", {u"x"}), u"Kopie von x");
    // Only the first "=" separates the name from the text.
    EXPECT_EQ(config::Localize("$$$/Test/Sum=a=b"), u"a=b");
    EXPECT_EQ(config::Localize("$$$/Test/NoText"), u"$$$/Test/NoText");
    // Without the "$$$/" prefix the string comes back whole, despite the translation registered
    // for "plain".
    EXPECT_EQ(config::Localize("plain=é@1"), u"plain=é@1");
}

} // namespace
} // namespace qelcore::string

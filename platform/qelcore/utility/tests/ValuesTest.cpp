/*
 * Pins down the small value types that other code stores, compares and prints: shared text, GUIDs,
 * typed dictionaries, hashes and Base64. The tests are independent of each other and share only
 * one constant string. Several go beyond plain results to ownership, threads and forked processes,
 * where a mistake would not show in a single value.
 */
#include <qelcore/utility/Base64.h>
#include <qelcore/utility/Dictionary.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/Hash.h>
#include <qelcore/utility/ImmutableString.h>
#include <qelcore/utility/SHA256.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

namespace qelcore::utility {
namespace {

using namespace std::literals;

// Being constexpr, it cannot own heap memory, so copying it must work without a count that lives
// there.
constexpr ImmutableString kConstant = "constant";

TEST(ImmutableString, OwnsATerminatedCopyThatItsCopiesShare) {
    char buffer[] = "abcdef";
    ImmutableString whole = buffer;
    // In the buffer a d follows these three characters, so c_str can end after abc only if the
    // text was copied and terminated.
    const ImmutableString part = std::string_view(buffer, 3);
    buffer[0] = 'X';
    EXPECT_STREQ(part.c_str(), "abc");

    const ImmutableString copy = whole;
    EXPECT_EQ(copy.data(), whole.data());
    whole = kConstant;
    // Assigning to one holder must not alter the text that another still shares.
    EXPECT_EQ(copy, "abcdef");
    EXPECT_EQ(whole.data(), kConstant.data());
    EXPECT_STREQ(ImmutableString(static_cast<const char*>(nullptr)).c_str(), "");
}

TEST(ImmutableString, ComparesAndHashesByAllOfItsText) {
    const std::unordered_set<ImmutableString, std::hash<ImmutableString>, std::equal_to<>> set{kConstant};
    // This key is built at run time and lies at another address than the constant, so it is found
    // only if hashing and equality go by the text.
    EXPECT_TRUE(set.contains(ImmutableString("constant"s)));
    EXPECT_TRUE(set.contains("constant"sv));
    // The two differ only behind the embedded null, where a comparison in the manner of strcmp
    // would already have stopped.
    EXPECT_NE(ImmutableString("a\0b"sv), "a\0c"s);
    // In UTF-8 the é begins with byte 0xC3, above the 0x7A of z; compared as signed characters it
    // would be negative and sort first.
    EXPECT_LT("z", ImmutableString("é"));
}

TEST(ImmutableString, IsFreedByWhicheverThreadLetsGoLast) {
    std::vector<std::jthread> threads;
    // Declared after the threads, so it is destroyed before they are joined. The last reference
    // may thus go in any of the threads, each of which captured its own copy.
    const ImmutableString text = "shared"s;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([text] {
            const std::vector<ImmutableString> copies(10'000, text);
            EXPECT_EQ(copies.back(), "shared");
        });
    }
}

TEST(Guid, ReadsAndWritesItsTextForm) {
    // Each half is written from its lowest byte up: 0x7766554433221100 becomes 00112233-4455-6677.
    constexpr Guid guid(0x7766554433221100, 0xFFEEDDCCBBAA9988);
    EXPECT_EQ(guid.AsUTF8String(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(Guid(guid.AsUTF8String()), guid);
    EXPECT_EQ(Guid("{00112233-4455-6677-8899-AABBCCDDEEFF}"), guid);
    // Malformed text gives the null GUID: nothing, a lone brace, 31 digits, 33 digits, and a g
    // among the digits.
    for (const char* text : {"", "{", "00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddeeff0",
                             "00112233-4455-6677-8899-aabbccddeefg"}) {
        EXPECT_TRUE(Guid(text).IsNull()) << text;
    }
}

TEST(Guid, CreatesDistinctOnes) {
    // Starting with the default GUID makes a null result count as a repeat.
    std::set<Guid> seen{Guid()};
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(seen.insert(Guid::CreateUnique()).second);
    }
}

TEST(Guid, AForkedChildDoesNotRepeatItsParent) {
    // Called before the fork so that any state the generator keeps already exists and is inherited
    // by the child.
    Guid::CreateUnique();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const Guid own = Guid::CreateUnique();
    // _exit ends the child here, before it can go on with the parent's checks and the remaining
    // tests.
    if (child == 0) {
        ::_exit(::write(ends[1], &own, sizeof(own)) < 0);
    }

    Guid childs;
    ASSERT_EQ(::read(ends[0], &childs, sizeof(childs)), ssize_t{sizeof(childs)});
    EXPECT_NE(childs, own);
}

TEST(Dictionary, GivesEveryTypeAsText) {
    Dictionary data{{"text", "x"}, {"flag", true}, {"signed", -1}, {"large", UINT64_MAX}, {"real", 2.5F}};
    data.Set("text", "replaced");
    std::string listing;
    for (const auto& [key, value] : data) {
        listing += fmt::format("{}={} ", key, value.AsText());
    }
    // The listing comes in key order, not in the order of insertion, and Set has replaced text
    // rather than added a second entry.
    EXPECT_EQ(listing, "flag=true large=18446744073709551615 real=2.5 signed=-1 text=replaced ");
    EXPECT_FALSE(data.GetText("absent"));
}

TEST(Dictionary, RedactsOnlyWhatIsSensitive) {
    Dictionary data{{"path", DictionaryValue::Sensitive("/home/ann", "file path")}, {"count", 3}};
    EXPECT_EQ(data.Find("path")->AsText(), "/home/ann");
    EXPECT_FALSE(data.Find("path")->IsRedacted());

    data.Redact();
    EXPECT_EQ(data.Find("path")->AsText(), "<redacted>");
    EXPECT_TRUE(data.Find("path")->IsRedacted());
    EXPECT_EQ(data.Find("path")->RedactionMetadata(), "file path");
    EXPECT_EQ(*data.Find("count"), 3);
}

TEST(Hash, MatchesThePublishedVectorHoweverTheBytesAreCut) {
    SHA256HashState sha;
    HashValueMixerState mixer;
    // The empty piece must leave both states as they are, so that the three together equal abc.
    for (const char* piece : {"a", "", "bc"}) {
        UpdateHashState(sha, piece);
        UpdateHashState(mixer, piece);
    }
    EXPECT_EQ(fmt::format("{:02x}", fmt::join(GetHashResult(sha), "")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The mixer's result is the first 16 of the 32 bytes of the same SHA-256 digest.
    EXPECT_EQ(GetHashResult(mixer), Guid("ba7816bf8f01cfea414140de5dae2223"));
}

TEST(Base64, DecodesBothAlphabetsWithOrWithoutPadding) {
    // An empty text decodes to an empty string, while {} stands for a refusal. Zm9vY is refused
    // because its fifth character carries 6 bits, less than a byte; padding in the middle, too
    // much of it, and spaces are refused too.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", ""},        {"Zg==", "f"},     {"Zg", "f"},          {"Zm8", "fo"},
        {"Zm9v", "foo"}, {"AAA=", "\0\0"s}, {"+/8=", "\xFB\xFF"}, {"-_8", "\xFB\xFF"},
        {"Zm9vY", {}},   {"Zm9vY===", {}},  {"Zg==Zg==", {}},     {" Zm9v   ", {}},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(DecodeBinaryDataFromUTF8String(text), bytes) << text;
    }
}

} // namespace
} // namespace qelcore::utility

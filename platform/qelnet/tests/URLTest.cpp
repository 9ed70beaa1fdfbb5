/*
 * Pins down how URLs are split, resolved, compared, masked and quoted, and how a response reports
 * success and shortens its body. Most tests walk a table of inputs and expected texts, where a
 * word such as "refused" or an empty text stands for a missing result. Nothing is sent, and the
 * tests share no state.
 */
#include <qelnet/URL.h>

#include <qelnet/Response.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qelnet {
namespace {

using namespace std::string_view_literals;

// Joins the parts with '|' and writes "-" for an absent port or remainder. Both start with a
// value, so a part that is left unset on success shows up as "1" or "stale" instead of "-".
std::string Disassemble(const URL& inURL) {
    qelcore::ImmutableString scheme, host;
    boost::optional<unsigned int> port = 1;
    boost::optional<qelcore::ImmutableString> remainder{"stale"};
    if (!DisassembleURL(inURL, scheme, host, port, remainder)) {
        return "refused";
    }
    return scheme.ToString() + '|' + host.ToString() + '|' + (port ? std::to_string(*port) : "-") + '|' +
           remainder.value_or("-").ToString();
}

TEST(URL, IsDisassembled) {
    for (const auto& [url, expected] : std::initializer_list<std::pair<const char*, const char*>>{
             {"https://a-1.example.com", "https|a-1.example.com|-|-"},
             {"https://me:pw@Host:8080/x/%2F?y=1#z", "https|Host|8080|/x/%2F?y=1"},
             {"http://[::1]:81?q", "http|[::1]|81|?q"},
             {"https://h/s?columns[]=a", "https|h|-|/s?columns[]=a"},
             {"https://h/a b[1]?c[]=100%", "https|h|-|/a%20b%5B1%5D?c[]=100%25"},
             {"https://h:65536/", "refused"},
             {"https://h:65617/", "refused"},
             {"https://h:4294967377/", "refused"},
             {"https://h/\r\n", "refused"},
             {"h/path", "refused"},
             {"", "refused"}}) {
        // User info and fragment are dropped, and the host keeps its case. Existing escapes stay,
        // while a space or a bare % is escaped; brackets are escaped in the path but not in the
        // query. The refused ports would pass if they wrapped: 65617 is 65536 + 81 and 4294967377
        // is 2^32 + 81, so either would turn into 81.
        EXPECT_EQ(Disassemble(url), expected) << url;
    }
}

TEST(URL, ResolvesReferences) {
    for (const auto& [reference, expected] : std::initializer_list<std::pair<const char*, const char*>>{
             {"g", "http://a/b/c/g"},
             {"/g?x", "http://a/g?x"},
             {"//other/g", "http://other/g"},
             {"?y", "http://a/b/c/d?y"},
             {"", "http://a/b/c/d?q"},
             {"../g", "http://a/b/g"},
             {"../../../g", "http://a/g"},
             {"/a%2Fb/c%20d", "http://a/a%2Fb/c%20d"},
             {"my film.mov", "http://a/b/c/my%20film.mov"},
             {"https://cdn/%7Ex?sig=a%2Bb", "https://cdn/%7Ex?sig=a%2Bb"},
             {"file:///etc/passwd", "file:///etc/passwd"},
             {"/a\nb", "refused"}}) {
        // The base's last segment, "d", gives way to a relative path, but an empty reference keeps
        // it along with the query. The base's fragment is lost in each case, and surplus ".."
        // stops at the root.
        EXPECT_EQ(ResolveURL("http://a/b/c/d?q#f", reference).value_or("refused"), expected) << reference;
    }
    EXPECT_EQ(ResolveURL("https://a", "g").value_or("refused"), "https://a/g");
    EXPECT_FALSE(ResolveURL("/no/base", "g"));
}

TEST(URL, OriginIsSchemeHostAndPort) {
    EXPECT_TRUE(IsSameOrigin("https://host/a", "HTTPS://me@HOST:443/b"));
    for (const char* other :
         {"http://host", "http://host:443", "https://host:444", "https://host.evil", "https://host@evil",
          "https://host\\@evil", "https://me@host@evil", "https://host:443.evil"}) {
        EXPECT_FALSE(IsSameOrigin("https://host", other)) << other;
    }
}

TEST(URL, AnHTTPSOriginIsOneText) {
    const std::pair<const char*, const char*> kCases[] = {
        {"https://h/x", "h:443"},
        {"HTTPS://me@H:443/x?q", "h:443"},
        {"https://h:8443", "h:8443"},
        {"https://h@evil/x", "evil:443"},
        {"https://[::1]:9/x", "[::1]:9"},
        {"http://h/x", ""},
        {"file://h/x", ""},
        {"//h/x", ""},
        {"https://", ""},
    };
    for (const auto& [url, origin] : kCases) {
        EXPECT_EQ(GetHTTPSOrigin(url).value_or(""), origin) << url;
        EXPECT_EQ(IsHTTPSURL(url), *origin != '\0') << url;
    }
}

TEST(URL, MaskHidesWhatMayBeSecret) {
    EXPECT_EQ(MaskURL("https://me:pw@h:1/p?sig=s#token"), "https://***@h:1/p?***#***");
    EXPECT_EQ(MaskURL("/a b?sig=s"), "/a%20b?***");
    EXPECT_EQ(MaskURL("https://h/p"), "https://h/p");
    // With a second @ the end of the user info is ambiguous, so the whole URL is hidden and not
    // just its parts.
    EXPECT_EQ(MaskURL("https://me:p@w@h/?sig=s"), "***");
}

TEST(URL, QuotesFields) {
    EXPECT_EQ(http::QuoteURL({{"a b", "x&y=z+/é"}, {"empty", ""}, {"plain", "aZ9-._~"}}),
              "a%20b=x%26y%3Dz%2B%2F%C3%A9&empty=&plain=aZ9-._~");
    // The sv literal carries its length of 2. As a plain C string it would end at the leading zero
    // byte and give an empty text.
    EXPECT_EQ(PercentEncode("\0\xFF"sv), "%00%FF");
}

TEST(Response, ASuccessIsA2xxStatusWithTheWholeAnswer) {
    const struct {
        int mStatus;
        Error mError;
        bool mIsSuccess;
        bool mHasSuccessCode;
    } cases[] = {
        {200, Error::kNone, true, true},
        {299, Error::kNone, true, true},
        {199, Error::kNone, false, false},
        {300, Error::kNone, false, false},
        {kStatusNoAnswer, Error::kConnectionLost, false, false},
        {kStatusCancelled, Error::kNone, false, false},
        // Cut at its limit: the server's status stays, the success does not.
        {200, Error::kBodyTooLarge, false, true},
        {500, Error::kBodyTooLarge, false, false},
    };
    // The two answers differ in just one row, a 200 with an error: the code alone is a success,
    // the response is not.
    for (const auto& [status, error, isSuccess, hasSuccessCode] : cases) {
        const Response response(status, {}, {}, error);
        EXPECT_EQ(response.HasSuccessStatus(), isSuccess) << status << " " << static_cast<int>(error);
        EXPECT_EQ(response.HasSuccessStatusCode(), hasSuccessCode) << status << " " << static_cast<int>(error);
    }
}

// The é takes two bytes, so the first text has 1025 and a cut at 1024 would split it; the cut
// moves back to 1023 and "..." follows. With "b" the text has exactly 1024 bytes and stays whole.
TEST(Response, ShortenedPayloadEndsBetweenCharacters) {
    const std::string head(1023, 'a');
    EXPECT_EQ(Response(200, {}, MakePayload(head + "é")).GetShortenedPayloadAsUTF8String(), head + "...");
    EXPECT_EQ(Response(200, {}, MakePayload(head + "b")).GetShortenedPayloadAsUTF8String(), head + "b");
    EXPECT_EQ(Response().GetShortenedPayloadAsUTF8String(), "");
}

} // namespace
} // namespace qelnet

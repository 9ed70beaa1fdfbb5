/*
 * Tests how a redirect answer becomes the next request or a refusal, without any network. A table
 * varies the rule, count, locations, method and status given to FollowRedirect and compares the
 * text that Describe makes of the result. Two more tests feed a result back in, to show that
 * dropped credentials stay dropped and that an encoded target is not encoded again.
 */
#include <qelnet/Redirect.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace qelnet {
namespace {

// The next request as "METHOD URL NAME,NAME", with " body" if it has one, or the refusal.
std::string Describe(const std::variant<Request, RedirectRefusal>& inNext) {
    if (const auto* refusal = std::get_if<RedirectRefusal>(&inNext)) {
        // Every refusal but kTooMany reads "not http", even a missing or malformed location.
        return *refusal == RedirectRefusal::kTooMany ? "too many" : "not http";
    }
    const Request& request = std::get<Request>(inNext);
    // Only names are listed, so the tests check which headers survive, not their values. Without
    // headers the text ends in a space, as the kProbe rows expect.
    std::string names;
    for (const auto& [name, value] : request.mHeaders) {
        names += (names.empty() ? "" : ",") + name.ToString();
    }
    return fmt::format("{} {} {}{}", GetMethodName(request.mMethod), request.mURL.View(), names,
                       request.mBody ? " body" : "");
}

TEST(Redirect, EachRuleLeadsToTheNextRequestOrSaysWhyNot) {
    constexpr auto kTransfer = kTransferRedirects;
    constexpr auto kProbe = kProbeRedirects;
    const std::string all = "Authorization,Content-Type,Range,X-Api-Key";
    // Against /dir/file, "../up b/100%?c[]=1" climbs to the root; the space becomes %20 and the
    // lone % becomes %25, while %2F and %41 in the next row are escapes already and stay.
    // A.TEST:443 is the same origin as a.test, as host case and the default https port make no
    // difference. A PUT answered by 303 to b.test loses Content-Type with its body and
    // Authorization and X-Api-Key to the new origin, which leaves Range.
    const struct {
        RedirectRule mRule;
        // Redirects followed before this one. kTransfer allows 10 and kProbe 3, so a kTransfer row
        // passes with 9 and is refused with 10.
        int mFollowed;
        std::vector<const char*> mLocations;
        std::string mExpected;
        Method mMethod = Method::kGet;
        int mStatus = 302;
    } cases[] = {
        // The count comes first, then the location.
        {kTransfer, 9, {"/x"}, "GET https://a.test/x " + all},
        {kTransfer, 10, {"/x"}, "too many"},
        {kProbe, 2, {"/x"}, "GET https://a.test/x "},
        {kProbe, 3, {"/x"}, "too many"},
        {kProbe, 3, {"file:///etc/passwd"}, "too many"},
        {kProbe, 0, {"file:///etc/passwd"}, "not http"},
        {kTransfer, 0, {"ftp://a.test/"}, "not http"},
        {kTransfer, 0, {}, "not http"},
        {kTransfer, 0, {""}, "not http"},
        {kTransfer, 0, {"/a\nb"}, "not http"},
        {kTransfer, 0, {"https://"}, "not http"},
        // A relative location is resolved against the URL asked, and encoded once for the wire.
        {kProbe, 0, {"../up b/100%?c[]=1"}, "GET https://a.test/up%20b/100%25?c[]=1 "},
        {kTransfer, 0, {"%2F%41é"}, "GET https://a.test/dir/%2F%41%C3%A9 " + all},
        {kTransfer, 0, {"https://A.TEST:443/x"}, "GET https://A.TEST:443/x " + all},
        // Another host, scheme or port is another origin: only what describes the content goes along.
        {kTransfer, 0, {"//b.test/x"}, "GET https://b.test/x Content-Type,Range"},
        {kTransfer, 0, {"http://a.test/x"}, "GET http://a.test/x Content-Type,Range"},
        {kTransfer, 0, {"https://a.test:8443/x"}, "GET https://a.test:8443/x Content-Type,Range"},
        {kProbe, 0, {"//b.test/x"}, "GET https://b.test/x "},
        // Of two locations, the last counts.
        {kTransfer, 0, {"file:///etc/passwd", "/last"}, "GET https://a.test/last " + all},
        {kProbe, 0, {"/first", "ftp://a.test/"}, "not http"},
        // The method changes where HTTP says so, and then the body and its headers stay behind.
        {kTransfer, 0, {"/x"}, "GET https://a.test/x Authorization,Range,X-Api-Key", Method::kPost, 302},
        {kTransfer, 0, {"/x"}, "GET https://a.test/x Authorization,Range,X-Api-Key", Method::kPost, 301},
        {kTransfer, 0, {"/x"}, "GET https://a.test/x Authorization,Range,X-Api-Key", Method::kPut, 303},
        {kTransfer, 0, {"//b.test/x"}, "GET https://b.test/x Range", Method::kPut, 303},
        {kTransfer, 0, {"/x"}, "HEAD https://a.test/x " + all, Method::kHead, 303},
        {kTransfer, 0, {"/x"}, "PUT https://a.test/x " + all + " body", Method::kPut, 301},
        {kTransfer, 0, {"/x"}, "POST https://a.test/x " + all + " body", Method::kPost, 307},
        {kProbe, 0, {"/x"}, "GET https://a.test/x ", Method::kGet, 303},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        // The base has a query and a fragment, which must not reach a resolved target. Only PUT
        // and POST carry a body that could be kept or dropped.
        const Request request{.mMethod = row.mMethod,
                              .mURL = "https://a.test/dir/file?q#f",
                              .mHeaders = {{"Authorization", "s"},
                                           {"Content-Type", "text/plain"},
                                           {"Range", "bytes=0-0"},
                                           {"X-Api-Key", "k"}},
                              .mBody = row.mMethod == Method::kPut || row.mMethod == Method::kPost ? MakePayload("body")
                                                                                                   : Payload()};
        // An unrelated header of the answer, which must not slip into the next request.
        Headers answer{{kHEADER_ETAG, "e"}};
        for (const char* location : row.mLocations) {
            answer.emplace(kHEADER_LOCATION, location);
        }
        EXPECT_EQ(Describe(FollowRedirect(row.mRule, row.mFollowed, request, row.mStatus, answer)), row.mExpected);
    }
}

TEST(Redirect, CredentialsThatLeftTheOriginDoNotComeBack) {
    const Request request{.mURL = "https://a.test/", .mHeaders = {{"Authorization", "s"}, {"Accept", "*/*"}}};
    const auto away = FollowRedirect(kTransferRedirects, 0, request, 302, {{kHEADER_LOCATION, "https://b.test/"}});
    ASSERT_TRUE(std::holds_alternative<Request>(away));
    // Starts from away, not from the original request: Authorization is already gone from it, and
    // returning to a.test must not restore it.
    const auto back =
        FollowRedirect(kTransferRedirects, 1, std::get<Request>(away), 307, {{kHEADER_LOCATION, "https://a.test/"}});
    EXPECT_EQ(Describe(back), "GET https://a.test/ Accept");
}

TEST(Redirect, ATargetReadsTheSameOnceMore) {
    for (const char* location : {"/a b/100%/%2F/%zz", "../é?c[]=1&d=%20", "//h.test/[x]", "https://h.test/~%7E"}) {
        SCOPED_TRACE(location);
        const auto target = GetRedirectTarget("https://a.test/dir/file", {{kHEADER_LOCATION, location}});
        ASSERT_TRUE(target);
        // The target is absolute, so the different base has no effect. The % of "100%" became %25
        // in the first pass and must not become %2525 now.
        EXPECT_EQ(GetRedirectTarget("https://a.test/", {{kHEADER_LOCATION, *target}}), target);
    }
}

} // namespace
} // namespace qelnet

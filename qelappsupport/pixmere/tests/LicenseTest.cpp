/*
 * Checks the purchase of licences and the query for purchase terms against a loopback service. The
 * fixture wraps the three calls under test in helpers that return plain tuples, so a test scripts
 * a reply and compares the result. Requests are read from the server's log, and problems that the
 * code asserts on from mAssertions. Both collect over a whole test, so loops compare counts with
 * an earlier value or take the messages after each case.
 */
#include <qelappsupport/pixmere/License.h>

#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/pixmere/tests/PixmereFixture.h>
#include <qelcore/config/ApplicationInfo.h>
#include <tests/support/ManualClock.h>

#include <fmt/core.h>

#include <future>

namespace qelappsupport::pixmere {
namespace {

using namespace std::chrono_literals;
using enum LicenseType;
using qelcore::UTF16String;
using qeltest::HttpReply;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

using Grant = std::tuple<bool, LicenseType, qelcore::ImmutableString>;
using Terms = std::tuple<bool, bool, UTF16String, UTF16String>;

class PixmereLicensing : public PixmereFixture {
protected:
    // Returns the arguments of the one report. The tuple holds the address as a value of its own,
    // while the callback gets it by reference.
    Grant License(const UTF16String& inContentID = u"123", LicenseType inType = kStandard) const {
        const Calls<bool, LicenseType, const qelcore::ImmutableString&> calls;
        LicenseAsset(inContentID, inType, mConnection, calls.Function());
        return calls.Only();
    }

    // The call's own return value is not the outcome: it is true even when the purchase then
    // fails, for instance without a token. The outcome comes through the callback.
    bool Buy(const UTF16String& inContentID = u"123") const {
        const Calls<bool> calls;
        EXPECT_TRUE(LicensePixmereAsset(inContentID, mConnection, *calls.Function()));
        return std::get<0>(calls.Only());
    }

    Terms AskTerms(const UTF16String& inContentID = u"123") const {
        // Filled with recognisable values, so that a record left alone can be told from one that
        // was written with empty or default terms. mUntouched must repeat them.
        PixmereAssetLicenseInfo info{false, true, u"untouched", u"untouched"};
        GetPixmereAssetLicenseInfo(inContentID, mConnection, info);
        return {info.mCanPurchase, info.mRequiresTqeCheckout, info.mMessage, info.mPurchaseURL};
    }

    const Grant mRefused{false, kNone, ""};
    const Terms mUntouched{false, true, u"untouched", u"untouched"};
};

TEST_F(PixmereLicensing, UnknownLicenseTypesAssertAndCountAsNone) {
    for (const LicenseType type : {kNone, kStandard, kExtended}) {
        EXPECT_EQ(LicenseStringToLicenseType(LicenseTypeToLicenseString(type)), type);
    }
    // The match is case-sensitive: "Standard" is known, "standard" is not.
    EXPECT_EQ(LicenseStringToLicenseType("standard"), kNone);
    EXPECT_EQ(LicenseTypeToLicenseString(LicenseType{3}), "");
    EXPECT_THAT(mAssertions.Messages(),
                ElementsAre(R"(Unrecognized license string "standard". This is being treated as unlicensed!)",
                            "Unrecognized license type (3). This is being treated as unlicensed."));
}

TEST_F(PixmereLicensing, SendsExactlyWhatWasAskedFor) {
    const std::string address = mServer.Url("/Rest/Libraries/Download/123/1");
    EXPECT_EQ(License(u"123", kExtended), Grant(true, kExtended, address));
    EXPECT_EQ(License(u"123", kStandard), Grant(true, kStandard, address));
    // The ampersand and equals sign are escaped, so the text stays part of the ID and does not add
    // a parameter that would ask for an extended licence.
    EXPECT_EQ(License(u"123&license=Extended", kNone), mRefused);
    EXPECT_EQ(Credentials(LastRequest()), mCredentials);

    EXPECT_TRUE(Buy(u"124"));
    // Unescaped, the # would begin a fragment and the server would see 124, which is for sale. The
    // refusal shows that the whole ID arrived.
    EXPECT_FALSE(Buy(u"124#é"));
    EXPECT_EQ(Credentials(LastRequest()), mCredentials);

    EXPECT_EQ(AskTerms(), Terms(true, false, u"One credit", u""));
    qelcore::config::kApplicationLanguage.Set("en&x");
    EXPECT_EQ(AskTerms(u"1 2"), Terms(false, false, u"Not for sale", u""));
    EXPECT_THAT(Credentials(LastRequest()), ElementsAre("key", "Editor", "libraries/2.9", "Bearer T"));

    // Seven calls, seven requests, in the same order. A licence parameter is sent for extended
    // alone; standard and none leave it out.
    EXPECT_THAT(Targets(mServer), ElementsAre("/Rest/Libraries/1/Content/License?content_id=123&license=Extended",
                                              "/Rest/Libraries/1/Content/License?content_id=123",
                                              "/Rest/Libraries/1/Content/License?content_id=123%26license%3DExtended",
                                              "/Rest/Libraries/1/Content/License?content_id=124",
                                              "/Rest/Libraries/1/Content/License?content_id=124%23%C3%A9",
                                              "/Rest/Libraries/1/Member/Profile?content_id=123&locale=en_US",
                                              "/Rest/Libraries/1/Member/Profile?content_id=1%202&locale=en%26x"));
    EXPECT_THAT(mAssertions.Messages(), IsEmpty());
}

TEST_F(PixmereLicensing, OnStageOnlyLicenseAssetPassesTheAuthorityBy) {
    qeltest::MediaService stage({}, qeltest::MediaService::Environment::kStage);
    qeltest::LoopbackServer proxy;
    cloudservice::SetIsStagingEnvironment(true);
    // With no authority all three calls reach the stage server. With the proxy, License still goes
    // to stage while Buy and AskTerms go to the proxy, which makes 3 + 1 = 4 there and 2 at the
    // proxy.
    for (const std::string& authority : {std::string(), proxy.Host()}) {
        mConnection->mAuthorityStage = authority;
        License();
        Buy();
        AskTerms();
    }
    EXPECT_EQ(mServer.RequestCount(), 0U);
    EXPECT_EQ(stage.Server().RequestCount(), 4U);
    EXPECT_EQ(proxy.RequestCount(), 2U);
    EXPECT_THAT(Targets(stage.Server()).back(), StartsWith("/Rest/Libraries/1/Content/License"));
}

TEST_F(PixmereLicensing, JudgesTheAnswerToAPurchase) {
    // Both arguments are inserted as raw JSON, so a case can pass a string, a number or null. The
    // doubled braces are fmt's escape for single ones.
    const auto item = [](std::string_view inLicense, std::string_view inWidth = "1") {
        return fmt::format(R"({{"content_id":123,"size":"s","purchase_details":{{"state":"s","license":{},"url":"U",)"
                           R"("content_type":"c","width":{},"height":2}}}})",
                           inLicense, inWidth);
    };
    const auto listing = [](const std::string& inItem) { return R"({"contents":{"123":)" + inItem + "}}"; };
    const std::string standard = item(R"("Standard")");

    // The defaults mean not licensed and no assertion. 201 counts as success, and of two entries
    // for one ID the first wins. An empty or numeric licence still grants, but as kNone. Another
    // ID, a 500 or a 302 is refused whatever the body says, and a width given as a string spoils
    // the whole answer.
    const struct {
        HttpReply mReply;
        Grant mGrant;
        bool mIsLicensed = false;
        const char* mAssertion = nullptr;
    } cases[] = {
        {{201, listing(standard)}, {true, kStandard, "U"}, true},
        {{200, R"({"contents":[["123",)" + standard + R"(],["123",)" + item("null") + "]]}"},
         {true, kStandard, "U"},
         true},
        {{200, listing(item(R"("")"))}, {true, kNone, "U"}},
        {{200, listing(item("7"))}, {true, kNone, "U"}},
        {{200, listing(R"({"content_id":"123","size":"s"})")},
         {true, kNone, ""},
         false,
         "Unable to find key: purchase_details"},
        {{200, R"({"contents":{"124":)" + standard + "}}"}, mRefused},
        {{500, listing(standard)}, mRefused},
        {{302, listing(standard)}, mRefused},
        {{200, listing(item(R"("Standard")", R"("1")"))}, mRefused, false, "Exception caught in "},
    };
    for (const auto& [reply, grant, isLicensed, assertion] : cases) {
        SCOPED_TRACE(reply.mBody);
        AnswerWith(reply);
        EXPECT_EQ(License(), grant);
        // Stricter than the grant: an answer that names no known licence gives License a true with
        // kNone, but Buy a false.
        EXPECT_EQ(Buy(), isLicensed);
        if (assertion) {
            // Twice, because License and Buy each send a request and read the answer for
            // themselves.
            EXPECT_THAT(mAssertions.Messages(), ElementsAre(StartsWith(assertion), StartsWith(assertion)));
        } else {
            EXPECT_THAT(mAssertions.Messages(), IsEmpty());
        }
        // Clears the messages, or those of this case would be counted in the next.
        mAssertions.Take();
    }
}

TEST_F(PixmereLicensing, ReadsTheTermsOrLeavesTheRecordAlone) {
    const auto terms = [](std::string_view inEntitlement, std::string_view inOptions) {
        return fmt::format(R"({{"available_entitlement":{{{}}},"purchase_options":{{"message":"é",{}}}}})",
                           inEntitlement, inOptions);
    };
    // The state "not_possible" rules out a purchase, while an answer without purchase options
    // allows one. In the last three cases the record keeps its old values, even where one bad
    // field, the quota of 2.5, stands beside readable ones: nothing may be written before the
    // whole answer has been read.
    const std::pair<HttpReply, Terms> cases[] = {
        {{200, terms(R"("is_tqe":true)", R"("state":"x","url":"U")")}, {true, true, u"é", u"U"}},
        {{200, terms(R"("is_tqe":true)", R"("state":"x","requires_checkout":false)")}, {true, false, u"é", u""}},
        {{200, terms("", R"("state":"not_possible","requires_checkout":true)")}, {false, false, u"é", u""}},
        {{200, R"({"available_entitlement":{"is_tqe":true}})"}, {true, false, u"", u""}},
        {{404, terms("", R"("state":"x")")}, mUntouched},
        {{200, terms(R"("quota":2.5)", R"("state":"x")")}, mUntouched},
        {{200, "<html>"}, mUntouched},
    };
    for (const auto& [reply, expected] : cases) {
        AnswerWith(reply);
        EXPECT_EQ(AskTerms(), expected) << reply.mBody;
    }
    const std::vector<std::string> messages = mAssertions.Messages();
    // Stops here if there are none, since back() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Exception caught in qelappsupport::pixmere::"
                               "GetPixmereAssetLicenseInfoInternal with error JSON not well-formed");
}

TEST_F(PixmereLicensing, SendsNothingWithoutATokenOrAHost) {
    // Without a connection the call returns false and the callback must not run at all, unlike the
    // cases below, which do report a failure.
    EXPECT_FALSE(LicensePixmereAsset(u"123", nullptr, [](bool) { ADD_FAILURE(); }));
    // Each pair lacks one of the two, so either gap alone must be enough to prevent the request.
    for (const auto& [token, host] : {std::pair("", mServer.Host()), std::pair("T", std::string())}) {
        GiveToken(token);
        kAPIHost.Set(host);
        EXPECT_EQ(License(), mRefused);
        EXPECT_FALSE(Buy());
        EXPECT_EQ(AskTerms(), mUntouched);
    }
    EXPECT_EQ(mServer.RequestCount(), 0U);
}

TEST_F(PixmereLicensing, BuysAlsoWhenNobodyListens) {
    // Three ways to have no listener: a null pointer, a pointer to an empty function, and an empty
    // function. Calling an empty std::function would throw.
    LicenseAsset(u"123", kStandard, mConnection, nullptr);
    LicenseAsset(u"123", kStandard, mConnection, std::make_shared<LicenseCompletionFunctionPtr::element_type>());
    EXPECT_TRUE(LicensePixmereAsset(u"123", mConnection, {}));
    // No callback tells when the purchases are done, so the server's count is awaited instead.
    EXPECT_TRUE(mServer.WaitForRequests(3));
}

// Each purchase follows a request that leaves a connection open, on which a lost request would be sent again.
TEST_F(PixmereLicensing, NeverRepeatsAPurchase) {
    // A connection closed without an answer and a 503 are both replies after which a client might
    // try again, and here that could buy twice.
    for (const HttpReply& reply : {HttpReply::HangUp(), HttpReply{503}}) {
        mServer.On("GET", "/Rest/Libraries/1/Content/License", reply);
        const std::size_t before = mServer.RequestCount();
        AskTerms();
        EXPECT_EQ(License(), mRefused);
        AskTerms();
        EXPECT_FALSE(Buy());
        // Two queries for terms and two purchases make four; a fifth request would be a repeat.
        EXPECT_EQ(mServer.RequestCount() - before, 4U);
    }
}

TEST_F(PixmereLicensing, AStalledServerTimesOut) {
    // An entry of -1 still sets a timer, of 24 hours, so a stalled purchase does not wait forever.
    const std::pair<const char*, qelcore::threads::Duration> cases[] = {{"2500", 2500ms}, {"-1", 24h}};
    qeltest::ManualClock clock;
    mServer.Hold();
    for (const auto& [entry, timeout] : cases) {
        SetQueryTimeout(entry);
        const std::size_t before = mServer.RequestCount();
        auto isLicensed = std::async(std::launch::async, [this] { return Buy(); });
        // The request must have arrived before the clock moves, so that the stall is the server's.
        // The count is relative, as the first case has already left a request in the log.
        EXPECT_TRUE(mServer.WaitForRequests(before + 1));
        EXPECT_EQ(clock.AdvanceToNextTimer(), timeout);
        EXPECT_FALSE(isLicensed.get());
    }
}

} // namespace
} // namespace qelappsupport::pixmere

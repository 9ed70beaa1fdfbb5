#include <qelappsupport/cloudservice/tests/Samples.h>
#include <tests/support/Recorders.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qelappsupport::cloudservice::test {
namespace {

using qelcore::kSuccess;
using Resource = HALServiceResource<SampleDocument>;

qelnet::ResponsePtr Answer(std::string_view inBody, int inStatus = 200,
                           const std::vector<std::string>& inTypes = {"application/hal+json"}) {
    qelnet::Headers headers;
    for (const std::string& type : inTypes) {
        headers.emplace(qelnet::kHEADER_CONTENT_TYPE, type);
    }
    return std::make_shared<qelnet::Response>(inStatus, headers, qelnet::MakePayload(inBody));
}

std::string SelfLink(const std::string& inTarget) {
    return R"({"_links":{"self":{"href":")" + inTarget + R"("}}})";
}

TEST(ServiceResource, KeepsItsServiceUntilAnotherComes) {
    ServiceResource resource;
    EXPECT_FALSE(resource.IsLoaded());
    auto service = std::make_shared<SampleService>();
    const std::weak_ptr<SampleService> first = service;

    EXPECT_EQ(resource.SetServerResponse(Answer(""), std::move(service)), kSuccess);
    EXPECT_TRUE(resource.IsLoaded());
    EXPECT_EQ(resource.SetServerResponse(nullptr, nullptr), kSuccess);
    EXPECT_FALSE(resource.IsLoaded());
    EXPECT_FALSE(first.expired());
    resource.SetServerResponse(nullptr, std::make_shared<SampleService>());
    EXPECT_TRUE(first.expired());
}

TEST(HALServiceResource, ReplacesItsDataOnlyWithAnAnswerThatLoads) {
    const std::string good = SelfLink("new");
    const struct {
        qelnet::ResponsePtr mResponse;
        qelcore::Result mResult;
        bool mIsLoaded = true;
    } cases[] = {
        {Answer(good), kSuccess},
        {Answer(good, 299, {"text/plain", "application/hal+json; charset=utf-8"}), kSuccess},
        {nullptr, 0xA0CB0015, false},
        {Answer(good, 199), 0xA0CB0016, false},
        {Answer(good, 300), 0xA0CB0016, false},
        {Answer(good, 200, {}), 0xA0CB0017},
        {Answer(good, 200, {"application/json"}), 0xA0CB0017},
        {Answer(""), 0xA0CB0018},
        {Answer("[]"), 0xA0CB0019},
        {Answer(R"({"_links":"text"})"), 0xA0CB0019},
        {Answer(R"({"_links":[["self",{"href":"x"}]]})"), 0xA0CB0019},
        {Answer(R"({"_links":{"self":[{"href":"x"}]}})"), 0xA0CB0019},
        {Answer(R"({"_links":{"self":null}})"), 0xA0CB0019},
        {Answer(R"({"_links":{"self":{"href":1}}})"), 0xA0CB0019},
        {Answer(R"({"_links":{"self":{"href":"x","limits":5}}})"), 0xA0CB0019},
        {Answer(R"({"_links":)"), 0xA0CB001A},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        qeltest::LogRecorder log;
        Resource resource;
        ASSERT_EQ(resource.SetServerResponseWithDTO(Answer("unread"), {{{"self", {"old"}}}}, nullptr), kSuccess);

        EXPECT_EQ(resource.SetServerResponse(row.mResponse, nullptr), row.mResult);
        EXPECT_EQ(resource.IsLoaded(), row.mIsLoaded);
        EXPECT_EQ(resource.GetLinkRelation("self").href, row.mResult == kSuccess ? "new" : "old");
        EXPECT_EQ(log.Count(), row.mResult >= 0xA0CB0019 ? 1u : 0u);
    }
}

TEST(HALServiceResource, ReadsLinkObjects) {
    qeltest::AssertionRecorder assertions;
    Resource resource;
    ASSERT_EQ(resource.SetServerResponse(Answer(R"({"_links": {
        "paged": {"href": "/é{?page}", "templated": true, "limits": {"max_items": 5}},
        "plain": {"href": "/b", "limits": {"max_items": 0}, "title": "ignored"},
        "lacking": {}}})"),
                                         nullptr),
              kSuccess);

    const HALLinks links = resource.GetDTO().links;
    EXPECT_TRUE(links.at("paged").templated);
    EXPECT_EQ(links.at("paged").limits.value().max_items, 5);
    EXPECT_FALSE(links.at("plain").templated);
    EXPECT_FALSE(links.at("plain").limits);
    EXPECT_EQ(links.at("lacking").href, "");
    EXPECT_EQ(assertions.Messages(), std::vector<std::string>{"Unable to find key: href"});

    EXPECT_EQ(resource.GetLinkRelation("paged").relation, "paged");
    EXPECT_EQ(resource.GetLinkRelation("paged").href, "/é{?page}");
    EXPECT_EQ(resource.GetLinkRelation("absent").relation, "");
}

TEST(HALServiceResource, StripsOnlyCompleteTemplatesOfTemplatedLinks) {
    const std::pair<HALLink, std::string> cases[] = {
        {{"/é{?page,size}", {}, true}, "/é"}, {{"/a/{id}/b{?c}", {}, true}, "/a/"},
        {{"{whole}", {}, true}, ""},          {{"/a}{open", {}, true}, "/a}{open"},
        {{"/a}", {}, true}, "/a}"},           {{"/a{?page}", {}, false}, "/a{?page}"},
    };
    for (const auto& [link, expected] : cases) {
        EXPECT_EQ(GetLinkRelationFromHALLinks({{"r", link}}, "r", FormatTemplatedLinks::kStripTemplate).href, expected);
    }
}

TEST(JSONServiceResource, LoadsPlainJSONAndHasNoLinks) {
    JSONServiceResource<SampleDocument> resource;
    EXPECT_EQ(resource.SetServerResponse(Answer(SelfLink("x")), nullptr), 0xA0CB0017);
    EXPECT_EQ(resource.SetServerResponse(Answer(SelfLink("x"), 200, {"application/json"}), nullptr), kSuccess);
    EXPECT_EQ(resource.GetDTO().links.size(), 1u);
    EXPECT_EQ(resource.GetLinkRelation("self").href, "");
}

TEST(JSONServiceResource, OverlappingLoadsEndWithAMatchingPair) {
    struct Interrupted : Resource {
        bool CanLoadContentType(const qelcore::ImmutableString&) const override {
            if (const auto interruption = std::exchange(mInterruption, nullptr)) {
                interruption();
            }
            return true;
        }
        using Resource::mServerResponse;
        mutable std::function<void()> mInterruption;
    } resource;

    resource.mInterruption = [&] {
        EXPECT_EQ(resource.SetServerResponse(Answer(SelfLink("inner")), nullptr), kSuccess);
    };
    EXPECT_EQ(resource.SetServerResponse(Answer(SelfLink("outer")), nullptr), kSuccess);
    EXPECT_EQ(resource.mServerResponse->GetPayloadAsUTF8String(),
              SelfLink(resource.GetLinkRelation("self").href.ToString()));
}

} // namespace
} // namespace qelappsupport::cloudservice::test

// Loads any bytes as a HAL document. A load gives one of its own results, and one that fails keeps the old links.

#include <qelappsupport/cloudservice/tests/Samples.h>
#include <qelcore/debug/Assert.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace qelappsupport::cloudservice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    const qelcore::debug::ScDisableAsserts missingMembersAreExpected;
    // Status and content type are fixed, so that only the payload varies from run to run.
    const auto response = std::make_shared<qelnet::Response>(
        200, qelnet::Headers{{qelnet::kHEADER_CONTENT_TYPE, qelnet::kHEADER_CONTENT_TYPE_APPLICATION_HAL_JSON}},
        qelnet::MakePayload({reinterpret_cast<const char*>(inData), inSize}));

    HALServiceResource<test::SampleDocument> resource;
    // Plants a single known link, so that a failed load which cleared, replaced or added to the
    // links shows up below.
    resource.SetServerResponseWithDTO(nullptr, {{{"self", {"old"}}}}, nullptr);
    const qelcore::Result result = resource.SetServerResponse(response, nullptr);
    const HALLinks links = resource.GetDTO().links;

    if (result != qelcore::kSuccess) {
        const bool isExpected =
            result == kErrorEmptyPayload || result == kErrorWrongJSONType || result == kErrorMalformedPayload;
        if (!isExpected || links.size() != 1 || resource.GetLinkRelation("self").href != "old") {
            std::abort();
        }
    }
    // After a successful load these are the links read from the input, after a failed one just the
    // planted link.
    for (const auto& [name, link] : links) {
        const HALLinkRelation stripped = GetLinkRelationFromHALLinks(links, name, FormatTemplatedLinks::kStripTemplate);
        // The lookup must return the name that it was asked for, and stripping may only cut from
        // the end: "/a{?b}" may become "/a", but not "/b".
        if (stripped.relation != name || !link.href.View().starts_with(stripped.href)) {
            std::abort();
        }
    }
    return 0;
}

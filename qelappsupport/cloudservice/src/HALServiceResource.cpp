#include <qelappsupport/cloudservice/HALServiceResource.h>

#include <fmt/core.h>

#include <algorithm>

namespace qelappsupport::cloudservice {
namespace {

std::string_view StripTemplate(std::string_view inTarget) {
    const std::size_t open = inTarget.find('{');
    return inTarget.find('}', open) == std::string_view::npos ? inTarget : inTarget.substr(0, open);
}

// Every value but the root, and every member's name, follows one of [ { , : outside a text.
std::size_t CountValuesAtMost(std::string_view inText) {
    std::size_t count = 1;
    bool isInText = false;
    for (std::size_t index = 0; index < inText.size(); ++index) {
        const char byte = inText[index];
        if (isInText) {
            index += byte == '\\';
            isInText = byte != '"';
        } else {
            isInText = byte == '"';
            count += byte == '[' || byte == '{' || byte == ',' || byte == ':';
        }
    }
    return count;
}

std::size_t MostValues(std::string_view inText) {
    return inText.size() <= kReadWholeJSONSize ? qelcore::serialization::JSONFilter::kUnbounded : kMostJSONValues;
}

} // namespace

namespace detail {

std::shared_ptr<const qelcore::serialization::JSONValue> ReadJSONPayload(std::string_view inText) {
    return qelcore::serialization::detail::ParseWithBudget(inText, MostValues(inText));
}

// Such a host reads the text whole, without sharing alike values, so a longer text is held to what it may cost as it
// always was: its size and 128 bytes for each value and name that its punctuation may begin, at most 192 MiB.
JSONReadCost::JSONReadCost(std::string_view inText) {
    constexpr std::size_t kMostEachValue = 128;
    constexpr std::size_t kMostCost = 192 << 20;
    if (inText.size() <= kReadWholeJSONSize) {
        return;
    }
    const std::size_t values = CountValuesAtMost(inText);
    if (values > (kMostCost - std::min(inText.size(), kMostCost)) / kMostEachValue) {
        throw qelcore::serialization::parse_exception(
            fmt::format("{} bytes of JSON with up to {} values would cost more than {} MiB to read", inText.size(),
                        values, kMostCost >> 20));
    }
}

JSONReadCost::~JSONReadCost() = default;

} // namespace detail

HALLinkRelation GetLinkRelationFromHALLinks(const HALLinks& inLinks, const qelcore::ImmutableString& inRelation,
                                            FormatTemplatedLinks inFormat) {
    const auto entry = inLinks.find(inRelation);
    if (entry == inLinks.end()) {
        return {};
    }
    const auto& [relation, link] = *entry;
    const bool strip = link.templated && inFormat == FormatTemplatedLinks::kStripTemplate;
    return {.relation = relation, .href = strip ? qelcore::ImmutableString(StripTemplate(link.href)) : link.href};
}

} // namespace qelappsupport::cloudservice

namespace qelcore::serialization {

using qelappsupport::cloudservice::HALLimits;
using qelappsupport::cloudservice::HALLink;
using qelappsupport::cloudservice::HALLinks;

HALLimits JSONConvert<HALLimits>::FromJSON(const JSONValue& inValue) {
    return {ExtractPropertyFromObject<std::int32_t>(inValue, "max_items")};
}

HALLinks JSONConvert<HALLinks>::FromJSON(const JSONValue& inValue) {
    HALLinks links;
    for (const auto& [relation, value] : AsObject(inValue)) {
        HALLink& link = links[relation];
        link.href = ExtractPropertyFromObject<ImmutableString>(*value, "href");
        if (const auto limits = ExtractOptionalProperty<HALLimits>(*value, "limits"); limits.max_items != 0) {
            link.limits = limits;
        }
        link.templated = ExtractOptionalProperty<bool>(*value, "templated");
    }
    return links;
}

} // namespace qelcore::serialization

#include <qelappsupport/cloudservice/HALServiceResource.h>

#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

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

// What the readings under way are estimated to cost together.
struct ReadingsUnderWay {
    static ReadingsUnderWay& Get() {
        static qelcore::utility::Immortal<ReadingsUnderWay> sReadings;
        return *sReadings;
    }

    std::mutex mMutex; // Guards mCost.
    std::condition_variable mRoom;
    std::size_t mCost = 0;
};

// How many readings this thread holds.
thread_local std::size_t tReadingsHere = 0;

} // namespace

namespace detail {

JSONReadCost::JSONReadCost(std::string_view inText) {
    constexpr std::size_t kMostEachValue = 128;
    const std::size_t values = CountValuesAtMost(inText);
    if (values > (kMostJSONReadCost - std::min(inText.size(), kMostJSONReadCost)) / kMostEachValue) {
        throw qelcore::serialization::parse_exception(
            fmt::format("{} bytes of JSON with up to {} values would cost more than {} MiB to read", inText.size(),
                        values, kMostJSONReadCost >> 20));
    }
    mCost = inText.size() + values * kMostEachValue;
    ReadingsUnderWay& readings = ReadingsUnderWay::Get();
    std::unique_lock lock(readings.mMutex);
    // A reading within another on this thread, such as a conversion that reads a resource of its own, goes ahead: it
    // would otherwise wait for the one that encloses it, which cannot end before it.
    if (tReadingsHere == 0) {
        readings.mRoom.wait(lock, [&] { return readings.mCost <= kMostJSONReadCost - mCost; });
    }
    readings.mCost += mCost;
    ++tReadingsHere;
}

JSONReadCost::~JSONReadCost() {
    ReadingsUnderWay& readings = ReadingsUnderWay::Get();
    {
        const std::lock_guard lock(readings.mMutex);
        readings.mCost -= mCost;
    }
    --tReadingsHere;
    readings.mRoom.notify_all();
}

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

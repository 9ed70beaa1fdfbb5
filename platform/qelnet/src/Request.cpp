#include <qelnet/Request.h>

#include <array>

namespace qelnet {

Configuration MakeBriefExchange(std::size_t inMaxBodySize) {
    return {
        .mMaxBodySize = inMaxBodySize,
        .mStallTimeout = std::chrono::seconds(kBriefStallSeconds.GetCount(1)),
        .mStallFloor = static_cast<std::uint32_t>(kBriefStallFloor.GetCount(1)),
    };
}

std::string_view GetMethodName(Method inMethod) {
    constexpr std::array<std::string_view, 6> kNames{"GET", "HEAD", "PUT", "POST", "PATCH", "DELETE"};
    return kNames.at(static_cast<std::size_t>(inMethod));
}

} // namespace qelnet

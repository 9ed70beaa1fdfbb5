#include <qelappsupport/analytics/src/transport/UserType.h>

#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelcore/string/String.h>

#include <algorithm>
#include <array>
#include <ranges>
#include <string_view>
#include <vector>

namespace qelappsupport::analytics {
namespace {

using qelcore::string::LowerCase;

struct EducationMarker {
    std::size_t mPlaceFromEnd;
    std::string_view mLabel;
};

constexpr EducationMarker kEducationMarkers[] = {{1, "edu"}, {2, "ac"}, {2, "edu"}, {3, "cc"}, {3, "tec"}, {3, "k12"}};

// The domain keeps its "@" in both tests, so that its first label is never a marker.
bool IsEducation(std::string_view inDomain) {
    std::vector<std::string_view> labels;
    for (const auto label : std::views::split(inDomain, '.')) {
        labels.emplace_back(label.begin(), label.end());
    }
    return std::ranges::any_of(kEducationMarkers, [&](const EducationMarker& inMarker) {
        return labels.size() >= inMarker.mPlaceFromEnd &&
               labels[labels.size() - inMarker.mPlaceFromEnd] == inMarker.mLabel;
    });
}

bool IsMaker(std::string_view inDomain) {
    return std::ranges::any_of(
        std::array{kMakerMailDomain.Get(), kMakerTestMailDomain.Get()},
        [&](const std::string& inOwn) { return !inOwn.empty() && inDomain == '@' + LowerCase(inOwn); });
}

} // namespace

std::string GetAccountID(const LicenseInfo::LicenseInfoData& inUser) {
    return inUser.mOrvikID.empty() ? "NOPERSONGUID@OrvikID" : inUser.mOrvikID;
}

std::string ComputeUserType(const LicenseInfo::LicenseInfoData& inUser) {
    const std::size_t at = inUser.mUserID.find('@');
    if (at == std::string::npos) {
        return {};
    }
    const std::string domain = LowerCase(inUser.mUserID.substr(at));
    return (IsEducation(domain) ? "Edu|" : IsMaker(domain) ? "Orvik|" : "Other|") + inUser.mAccountType;
}

} // namespace qelappsupport::analytics

#include <qelappsupport/pixmere/PixmereTypes.h>

#include <qelcore/debug/Assert.h>
#include <qelnet/ServiceURL.h>

#include <fmt/core.h>

namespace qelappsupport::pixmere {
namespace {

constexpr std::pair<LicenseType, Term> kLicenseStrings[] = {
    {LicenseType::kStandard, Term("Standard")},
    {LicenseType::kExtended, Term("Extended")},
};

} // namespace

LicenseType LicenseStringToLicenseType(const qelcore::UTF8String& inLicenseString) {
    for (const auto& [type, text] : kLicenseStrings) {
        if (text == inLicenseString) {
            return type;
        }
    }
    QEL_ASSERT(
        inLicenseString.empty(),
        fmt::format(R"(Unrecognized license string "{}". This is being treated as unlicensed!)", inLicenseString));
    return LicenseType::kNone;
}

qelcore::UTF8String LicenseTypeToLicenseString(LicenseType inLicenseType) {
    for (const auto& [type, text] : kLicenseStrings) {
        if (type == inLicenseType) {
            return text;
        }
    }
    QEL_ASSERT(inLicenseType == LicenseType::kNone,
               fmt::format("Unrecognized license type ({}). This is being treated as unlicensed.",
                           static_cast<std::int32_t>(inLicenseType)));
    return {};
}

qelcore::UTF8String Endpoint::ToString() const {
    return qelnet::RequireServiceURL(mHost, mPath).value_or("");
}

} // namespace qelappsupport::pixmere

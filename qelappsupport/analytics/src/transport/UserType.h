// How a user is named and classed in what leaves the machine.
#pragma once

#include <qelappsupport/licenseinfo/LicenseInfo.h>

#include <string>

namespace qelappsupport::analytics {

// The account identifier, or a stand-in for a user who has none.
std::string GetAccountID(const LicenseInfo::LicenseInfoData& inUser);

// Tells the maker's own staff, people in education and everybody else apart, by the domain of their e-mail address:
// "Orvik", "Edu" or "Other", then "|" and the account type. Empty for a user whose address has no "@".
std::string ComputeUserType(const LicenseInfo::LicenseInfoData& inUser);

} // namespace qelappsupport::analytics

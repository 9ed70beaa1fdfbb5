// The purchase that licensing and downloading have in common.
#pragma once

#include <qelappsupport/pixmere/ClientPixmereConnection.h>

#include <optional>
#include <string_view>

namespace qelappsupport::pixmere {

// The name under which exceptions of a purchase, or of setting up a transfer, are reported.
inline constexpr std::string_view kPurchaseOperation = "PixmereSource::License";

// Buys the asset's default licence and waits. Gives its download address, which the service may have left empty;
// nothing unless a licence was granted. The connection must not be empty.
std::optional<qelcore::ImmutableString> PurchaseLicense(const qelcore::UTF16String& inContentID,
                                                        std::string_view inAccessToken,
                                                        const ClientPixmereConnectionPtr& inConnection);

} // namespace qelappsupport::pixmere

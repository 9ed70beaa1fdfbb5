// The names under which the cloud services pass their texts and identifiers around.
#pragma once

#include <qelcore/utility/Guid.h>
#include <qelcore/utility/ImmutableString.h>

namespace qelappsupport::cloudservice {

// How a client is known to the identity service.
using ClientID = qelcore::ImmutableString;
using ClientSecret = qelcore::ImmutableString;

// An access token, without the bearer prefix.
using ZUAToken = qelcore::ImmutableString;

using HostName = qelcore::ImmutableString;
using ServiceInstanceID = qelcore::Guid;

} // namespace qelappsupport::cloudservice

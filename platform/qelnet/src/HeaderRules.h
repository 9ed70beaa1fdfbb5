// What may stand in a request's headers, and which of them may follow a redirect.
#pragma once

#include <qelnet/Headers.h>

#include <string_view>

namespace qelnet {

// The name as response headers and the constants have it.
HeaderKey ToCanonicalName(std::string_view inName);

// Compares without regard to case.
bool IsSameName(std::string_view inFirst, std::string_view inSecond);
bool HasHeader(const Headers& inHeaders, std::string_view inName);

// False if a name is no HTTP token, or a value could end its line.
bool AreWellFormed(const Headers& inHeaders);

// Whether another origin may see this header. Services name their credentials as they please, so this is a list of the
// harmless ones.
bool MayLeaveOrigin(std::string_view inName);

} // namespace qelnet

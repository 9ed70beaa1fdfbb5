#include <qelappsupport/pixmere/ClientPixmereConnection.h>

#include <qelappsupport/analytics/FormatURLAuthority.h>
#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/pixmere/src/Requests.h>
#include <qelnet/URL.h>

namespace qelappsupport::pixmere {
namespace {

using qelcore::ImmutableString;

// The colons of an IPv6 address stand inside brackets.
bool HasPort(std::string_view inAuthority) {
    const std::size_t last = inAuthority.find_last_of(":]");
    return last != std::string_view::npos && inAuthority[last] == ':';
}

} // namespace

bool IsStage() {
    return cloudservice::GetIsStagingEnvironment();
}

ImmutableString UpdateURLAuthority(const ClientPixmereConnectionPtr& inConnection, const ImmutableString& inURL) {
    if (!inConnection) {
        return inURL;
    }
    const ImmutableString& authority = ForEnvironment(inConnection->mAuthority, inConnection->mAuthorityStage);
    ImmutableString scheme;
    ImmutableString host;
    boost::optional<unsigned int> port;
    boost::optional<ImmutableString> remainder;
    if (authority.empty() || !qelnet::DisassembleURL(inURL, scheme, host, port, remainder)) {
        return inURL;
    }
    const auto keptPort = port && !HasPort(authority) ? std::optional(*port) : std::nullopt;
    return analytics::FormatURLAuthority(scheme, authority, keptPort, remainder.value_or(ImmutableString()));
}

bool CanConnectWithPixmere(const ClientPixmereConnectionPtr& inConnection) {
    return GetPixmereAccessTokenSynchronous(inConnection).has_value();
}

} // namespace qelappsupport::pixmere

// Turns the text forms of service settings into the values that services use.
#pragma once

#include <qelappsupport/cloudservice/Types.h>
#include <qelnet/URL.h>

namespace qelappsupport::cloudservice {

// The host alone, without user information and port; empty for a text that is no absolute URL. Any thread.
inline HostName GetHostNameFromURL(const qelnet::URL& inURL) {
    qelcore::ImmutableString scheme;
    HostName host;
    boost::optional<unsigned int> port;
    boost::optional<qelcore::ImmutableString> remainder;
    qelnet::DisassembleURL(inURL, scheme, host, port, remainder);
    return host;
}

} // namespace qelappsupport::cloudservice

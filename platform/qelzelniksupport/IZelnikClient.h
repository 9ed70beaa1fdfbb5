// Requests to another application of the user's session, and their answers. docs/application-manager.md describes what
// goes over the bus. Everything here is thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/ImmutableString.h>

#include <memory>

namespace qelzelniksupport {

// The name on the session bus to which requests go. While it is unset, they are refused.
inline constexpr qelcore::config::Setting kBusName{"zelnik.bus_name"};

// Each client calls these for itself. They nest: the first request after a Startup opens a connection, and the last
// Shutdown closes it and forgets the requests still unanswered.
QEL_EXPORT void Startup();
QEL_EXPORT void Shutdown();

class QEL_EXPORT IZelnikClient : public std::enable_shared_from_this<IZelnikClient> {
public:
    IZelnikClient(const IZelnikClient&) = delete;
    IZelnikClient& operator=(const IZelnikClient&) = delete;
    virtual ~IZelnikClient();

    // Called at most once for each request that was sent, on the IO-bound executor, so it may block and may send. If
    // the request failed or its answer cannot be read, `inZelnikError` says why, and type and response are empty.
    virtual void ReceiveResponse(const qelcore::ImmutableString& inMessageType, const qelcore::Guid& inRequestID,
                                 const qelcore::serialization::grammar::object& inResponse,
                                 const qelcore::UTF8String& inZelnikError) = 0;

protected:
    IZelnikClient();
};

using IZelnikClientPtr = std::shared_ptr<IZelnikClient>;

// Sends the request and returns without waiting for its answer, which has no time limit. False, and no answer will
// come, if there is no bus or nobody has the name; also, after 5 seconds, if the bus itself does not respond.
QEL_EXPORT bool SendClientRequest(std::weak_ptr<IZelnikClient> inClient, const qelcore::ImmutableString& inMessageType,
                                  const qelcore::Guid& inRequestID,
                                  const qelcore::serialization::grammar::object& inRequest);

} // namespace qelzelniksupport

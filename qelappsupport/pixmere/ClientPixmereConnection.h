// How a host introduces itself to the Pixmere media service. The host fills one record and passes it to every call.
//
// The client's functions may be called from any thread. Those that say they wait do so for the access token (50 seconds
// at most) and for each answer (the developer key "Graphics.PixmereQueryTimeout": 10000 ms), so they must not run on a
// thread that the host's token function needs.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <boost/shared_ptr.hpp>

namespace qelappsupport::pixmere {

// Read without a lock: it must not change while a call is under way. IsStage chooses between a member and its stage
// form anew at each use.
struct ClientPixmereConnection {
    qelcore::ImmutableString mProduct;
    qelcore::ImmutableString mProductLocation;

    // With these the identity service is asked for an access token.
    qelcore::ImmutableString mClientID;
    qelcore::ImmutableString mClientIDStage;
    qelcore::ImmutableString mClientSecret;
    qelcore::ImmutableString mClientSecretStage;

    qelcore::ImmutableString mAPIKey;
    qelcore::ImmutableString mAPIKeyStage;

    // What a search without words shows.
    qelcore::UTF8String mGalleryID;
    qelcore::UTF8String mGalleryIDStage;

    // If not empty, a host with an optional port that is asked in place of the service's own.
    qelcore::ImmutableString mAuthority;
    qelcore::ImmutableString mAuthorityStage;
};

// With an empty pointer every call fails as it does without an access token.
using ClientPixmereConnectionPtr = boost::shared_ptr<ClientPixmereConnection>;

// The library's staging switch.
QEL_EXPORT bool IsStage();

// The URL with the connection's authority as its host. The URL's port stays unless the authority has one. Unchanged if
// there is no authority, or the text is no absolute URL.
QEL_EXPORT qelcore::ImmutableString UpdateURLAuthority(const ClientPixmereConnectionPtr& inConnection,
                                                       const qelcore::ImmutableString& inURL);

// Whether an access token for the service can be had. Waits.
QEL_EXPORT bool CanConnectWithPixmere(const ClientPixmereConnectionPtr& inConnection);

} // namespace qelappsupport::pixmere

// The client of the identity service: a host refreshes a token, reads the user's profile and logs a device out.
//
// Each function sends one request and returns its identifier at once; the completion then runs once, on a pool thread.
// The null identifier means that the request was refused, for instance because no server is set or it is not https,
// and that the completion never runs. Any thread may call. The trace category "ZUA" shows the traffic, without tokens
// or secrets, and without the names and e-mail addresses that tell who the user is.
#pragma once

#include <qelappsupport/http/ZUAResponse.h>
#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelnet/http/RequestProcessor.h>

#include <boost/function.hpp>

namespace qelappsupport {

// Production or stage.
enum ZUAAuth_Scheme : int { kZUA_GM = 0, kZUA_STAGE = 1 };

// The service's base URLs, as in "https://identity.example.com/zua", and the ones that it is told to redirect to.
inline constexpr qelcore::config::Setting kZUA_GM_SERVER{"identity.url"};
inline constexpr qelcore::config::Setting kZUA_GM_SERVER_REDIRECT{"identity.redirect_url"};
inline constexpr qelcore::config::Setting kZUA_STAGE_SERVER{"identity.stage_url"};
inline constexpr qelcore::config::Setting kZUA_STAGE_SERVER_REDIRECT{"identity.stage_redirect_url"};

// The library's own credentials. The client ID serves both environments.
inline constexpr qelcore::config::Setting kQEL_ZUA_CLIENT_ID{"identity.client_id"};
inline constexpr qelcore::config::Setting kQEL_ZUA_CLIENT_SECRET_GM{"identity.client_secret"};
inline constexpr qelcore::config::Setting kQEL_ZUA_CLIENT_SECRET_STAGE{"identity.stage_client_secret"};

// Stands in for a 2xx status whose body could not be read as an answer. The response's payload says why.
inline constexpr int kZUAStatusUnreadable = -100;

// Unless the status is 2xx or kZUAStatusUnreadable, the record of a refresh or a profile holds a localizedError. A 2xx
// status does not promise a token: check the record. What the completion throws is traced and dropped.
using AuthCompletion = boost::function<void(ZUAAuth_Scheme, const ZUAResponse&, const qelnet::ResponsePtr&)>;

// Each of the last four texts that is empty is taken from the environment's settings.
QEL_EXPORT qelnet::RequestID ZUARefreshAuthenticate(ZUAAuth_Scheme inScheme, const AuthCompletion& inCompletion,
                                                    const qelcore::UTF8String& inRefreshToken,
                                                    const qelcore::UTF8String& inServer = {},
                                                    const qelcore::UTF8String& inRedirectServer = {},
                                                    const qelcore::UTF8String& inClientID = {},
                                                    const qelcore::UTF8String& inClientSecret = {});

QEL_EXPORT qelnet::RequestID ZUAProfile(ZUAAuth_Scheme inScheme, const qelcore::UTF8String& inAccessToken,
                                        const AuthCompletion& inCompletion);

// Invalidates a device token and all that came from it. The record is always empty: see the response.
QEL_EXPORT qelnet::RequestID ZUALogout(ZUAAuth_Scheme inScheme, const AuthCompletion& inCompletion,
                                       const qelcore::UTF8String& inToken, const qelcore::UTF8String& inServer = {});

// The processor that these requests go through, and on which they can be cancelled.
QEL_EXPORT qelnet::http::RequestProcessorPtr GetGlobalSyncProcessor();

} // namespace qelappsupport

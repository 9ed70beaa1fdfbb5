// What the client's requests share: the access token, the URL, the headers, waiting, and reporting the outcome.
// Nothing here keeps state; any thread may call it.
#pragma once

#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/pixmere/ClientPixmereConnection.h>
#include <qelappsupport/pixmere/PixmereTypes.h>
#include <qelnet/Request.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace qelappsupport::pixmere {

using cloudservice::ForEnvironment;

// False, and the callback never runs, if no token could be asked for. Otherwise it runs once, perhaps inside this call,
// with the token or with an empty text.
bool GetPixmereAccessToken(const ClientPixmereConnectionPtr& inConnection,
                           std::function<void(const qelcore::UTF8String&)> inCallback);

// Waits for a token, which is never empty.
std::optional<qelcore::UTF8String> GetPixmereAccessTokenSynchronous(const ClientPixmereConnectionPtr& inConnection);

qelnet::Headers BuildRequestHeaders(const ClientPixmereConnection& inConnection, std::string_view inAccessToken);

// Whether the URL is https and for one of the service's hosts, of either environment, or the connection's authorities:
// only such a request may carry those headers. The connection may be empty.
bool IsPixmereURL(const ClientPixmereConnectionPtr& inConnection, const qelnet::URL& inURL);

// "?name=value&name=value". Only the values are percent-encoded: the service wants the brackets of its names plain.
qelcore::UTF8String BuildQueryString(const QueryKeyValuePairs& inPairs);

// The endpoint followed by inRest. Empty while its host is unset, which is a URL that every request refuses.
qelnet::URL BuildURL(const Endpoint& inEndpoint, std::string_view inRest);

// Sends a GET and waits for it; after the query time-out, cancels it and waits for that. Null if it was refused,
// or the URL is empty.
qelnet::ResponsePtr GetSynchronously(const qelnet::URL& inURL, const qelnet::Headers& inHeaders = {},
                                     const qelnet::Configuration& inConfiguration = {});

// For a catch block: reports what was caught with an assertion that names the operation.
void AssertOnCaughtException(std::string_view inOperation);

// Whether a host has given a function to call.
template <typename Signature>
bool IsListening(const std::shared_ptr<std::function<Signature>>& inCompletion) {
    return inCompletion && *inCompletion;
}

template <typename Signature, typename... Args>
void Notify(const std::shared_ptr<std::function<Signature>>& inCompletion, Args&&... inArgs) {
    if (IsListening(inCompletion)) {
        (*inCompletion)(std::forward<Args>(inArgs)...);
    }
}

} // namespace qelappsupport::pixmere

// What the tests of the media client share: the service with two assets, and a host that has a token at once.
#pragma once

#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelappsupport/pixmere/ClientPixmereConnection.h>
#include <qelappsupport/pixmere/PixmereTypes.h>
#include <qelcore/debug/DebugDatabase.h>
#include <tests/support/MediaService.h>
#include <tests/support/Recorders.h>
#include <tests/support/TokenHost.h>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

namespace qelappsupport::pixmere {

using Texts = std::vector<std::string>;

// A host's completion that records its calls.
template <typename... Args>
class Calls : public qeltest::Recorder<std::tuple<std::decay_t<Args>...>> {
public:
    Calls() = default;

    auto Function() const {
        return std::make_shared<std::function<void(Args...)>>(
            [add = this->Adder()](Args... inArgs) { add({inArgs...}); });
    }

    // Waits for a call, which must be the only one so far.
    std::tuple<std::decay_t<Args>...> Only() const {
        const auto calls = this->WaitFor(1);
        EXPECT_EQ(calls.size(), 1U);
        return calls.at(0);
    }
};

class PixmereFixture : public testing::Test {
protected:
    static constexpr char kSmallContent[] = "The bytes of a small asset";

    PixmereFixture() {
        GiveToken("T");
        mService.AcceptOnly("T");
        SetQueryTimeout("-1"); // A slow machine must not meet it.
    }

    static void SetQueryTimeout(std::string_view inMilliseconds) {
        qelcore::debug::DebugDatabase::Instance().SetEntry("Graphics.PixmereQueryTimeout", inMilliseconds);
    }

    // An empty one is a denial. The cache keeps no token that comes this promptly.
    static void GiveToken(const std::string& inToken) {
        LicenseInfo::RegisterRequestAccessTokenFxn(
            [inToken](const auto&, const auto&, const auto&, const auto& inCallback, bool) {
                const qeltest::TokenRequest request{.mCallback = inCallback};
                inToken.empty() ? request.Deny() : request.Grant(inToken);
                return true;
            });
    }

    // Every value of the API key, the product, its location and the authorization.
    static Texts Credentials(const qeltest::HttpRequest& inRequest) {
        Texts values;
        for (const char* name : {"X-API-KEY", "X-PRODUCT", "X-PRODUCT-LOCATION", "Authorization"}) {
            std::ranges::copy(inRequest.HeaderValues(name), std::back_inserter(values));
        }
        return values;
    }

    static Texts Targets(const qeltest::LoopbackServer& inServer) {
        Texts targets;
        for (const qeltest::HttpRequest& request : inServer.Requests()) {
            targets.push_back(request.mTarget);
        }
        return targets;
    }

    qeltest::HttpRequest LastRequest() const { return mServer.Requests().at(mServer.RequestCount() - 1); }
    void AnswerWith(const qeltest::HttpReply& inReply) { mServer.On("GET", "/Rest/*", inReply); }

    const Texts mCredentials{"key", "Editor", "panel", "Bearer T"};
    const ClientPixmereConnectionPtr mConnection = boost::make_shared<ClientPixmereConnection>(ClientPixmereConnection{
        "Editor", "panel", "id", "stage-id", "secret", "stage-secret", "key", "stage-key", "gallery", "stage-gallery"});
    qeltest::AssertionRecorder mAssertions;
    qeltest::MediaService mService{{{123, "Harbour at dawn", kSmallContent}, {124, "Harbour at dusk", "dusk"}}};
    qeltest::LoopbackServer& mServer = mService.Server();
};

} // namespace qelappsupport::pixmere

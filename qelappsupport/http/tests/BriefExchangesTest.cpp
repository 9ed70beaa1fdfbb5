// Every brief exchange of the library, one row each, against a loopback service of its own: an answer past the road's
// own limit is cut there, and one that drips ends within the floor. How a request ended is read from the network
// layer's trace, which is the same for every road, also for those that read nothing of the answer.
#include <qelappsupport/analytics/SplunkLogger.h>
#include <qelappsupport/analytics/UserTracking.h>
#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelappsupport/analytics/src/shipping/SplunkLoggerSettings.h>
#include <qelappsupport/http/BriefExchanges.h>
#include <qelappsupport/http/SyncAuthenticationZUA.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelappsupport/pixmere/ClientPixmereConnection.h>
#include <qelappsupport/pixmere/Download.h>
#include <qelappsupport/pixmere/License.h>
#include <qelappsupport/puv/PUVService.h>
#include <qelcore/config/Settings.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/serialization/JSON.h>
#include <qelnet/Request.h>
#include <tests/support/Files.h>
#include <tests/support/IdentityService.h>
#include <tests/support/MediaService.h>
#include <tests/support/PushService.h>
#include <tests/support/Recorders.h>
#include <tests/support/TokenHost.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/IngestionService.h>
#include <tests/support/analytics/UserTrackingService.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelappsupport::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qeltest::HttpReply;
using qeltest::LoopbackServer;

// How a request ended, from the network layer's trace of it.
struct Ending {
    int mStatus = 0;
    bool mIsWhole = false; // The transfer ended as the server ended it.
};

// One of the library's roads, with the service that it asks. Ask sends one request, answered by the latest reply that
// Answer routes.
class Road {
public:
    virtual ~Road() = default;

    void Answer(HttpReply inReply) { Server().On(mMethod, "*", std::move(inReply)); }
    virtual void Ask() = 0;

    // Waits for the end of the next request to this road's server.
    std::optional<Ending> AwaitEnding() {
        static const std::regex kLine(R"(: status (-?\d+) after \d+ ms \((.*)\)\n$)");
        const std::string origin = Server().Url();
        for (std::size_t count = mSeen + 1;; ++count) {
            const std::vector<qeltest::TraceLine> lines = mNetwork.WaitFor(count);
            if (lines.size() < count) {
                return std::nullopt;
            }
            const std::string& text = lines[count - 1].mText;
            std::smatch match;
            if (text.find(origin) != std::string::npos && std::regex_search(text, match, kLine)) {
                mSeen = count;
                return Ending{std::stoi(match[1]), match[2] == "No error"};
            }
        }
    }

protected:
    explicit Road(std::string inMethod) : mMethod(std::move(inMethod)) {}

    virtual LoopbackServer& Server() = 0;

    // Grants the host's token when the road asks for one.
    void GrantTokenIfAsked(qeltest::TokenHost& ioHost, std::size_t inRequestsBefore) {
        ASSERT_TRUE(qeltest::WaitUntil(
            [&] { return ioHost.Count() > mGranted || Server().RequestCount() > inRequestsBefore; }));
        if (ioHost.Count() > mGranted) {
            ioHost.Request(mGranted++).Grant("T");
        }
    }

private:
    const std::string mMethod;
    const qeltest::TraceRecorder mNetwork{"qelnet", 5};
    std::size_t mSeen = 0;
    std::size_t mGranted = 0;
};

class Identity final : public Road {
public:
    Identity() : Road("POST") {}

    void Ask() override {
        const auto ignore = [](ZUAAuth_Scheme, const ZUAResponse&, const qelnet::ResponsePtr&) {};
        ASSERT_FALSE(ZUARefreshAuthenticate(kZUA_GM, ignore, qeltest::IdentityService::kRefreshToken).IsNull());
    }

private:
    LoopbackServer& Server() override { return mService.Server(); }

    qeltest::IdentityService mService;
};

class EventUpload final : public Road {
public:
    EventUpload() : Road("POST") {
        analytics::EnableSendToIngest(mTransport, "the-key", "the-project", true);
        mTransport.FinishInitAndStartSendingEvents({.mOrvikID = "ADA@OrvikID", .mEntitlementStatus = "paid"},
                                                   "session");
    }

    void Ask() override { mTransport.LogEvent(analytics::ZRMEvent("TEST", "Road", "info", "approved")); }

private:
    static std::unique_ptr<analytics::ZRMValidator> Validator() {
        auto validator = std::make_unique<analytics::ZRMValidator>();
        validator->ParseTaxonomyInPlace(R"({"Events": [{"workflow": "TEST", "subcategory": "Road", "type": "info",
            "children": [{"subtype": "approved", "routing": "GLOBAL_APPROVED"}]}]})");
        return validator;
    }

    LoopbackServer& Server() override { return mService.Server(); }

    qeltest::IngestionService mService;
    analytics::ZRMTransport mTransport{analytics::ZRMProverbialBit::kIfStableRelease, Validator(), nullptr, nullptr};
};

class LogBatch final : public Road {
public:
    LogBatch() : Road("POST") { analytics::SetSplunkLoggerUserInfo("ADA", "session", "", "project", "", ""); }

    void Ask() override {
        qelcore::serialization::grammar::object data;
        qelcore::serialization::AddToObject(data, "event.message", "logged");
        mLogger->Log(std::move(data), boost::posix_time::ptime({2021, 3, 4}, {5, 6, 7}));
    }

private:
    LoopbackServer& Server() override { return mService.Server(); }

    qeltest::IngestionService mService;
    const std::shared_ptr<analytics::SplunkLogger> mLogger = analytics::CreateSplunkLogger();
};

class UserTrackingFlag final : public Road {
public:
    UserTrackingFlag() : Road("GET") {}

    void Ask() override {
        const std::size_t before = mService.Server().RequestCount();
        ASSERT_TRUE(analytics::IssueFetchUserTrackingRequest([](int, bool) {}));
        GrantTokenIfAsked(mHost, before);
    }

private:
    LoopbackServer& Server() override { return mService.Server(); }

    qeltest::UserTrackingService mService;
    qeltest::TokenHost mHost;
};

class Push final : public Road {
public:
    Push() : Road("POST") {}

    void Ask() override {
        const std::size_t before = mService.Server().RequestCount();
        ASSERT_EQ(mPush->AddNotifications({}, [](const auto&, const auto&) {}), qelcore::kSuccess);
        GrantTokenIfAsked(mHost, before);
    }

private:
    LoopbackServer& Server() override { return mService.Server(); }

    qeltest::PushService mService;
    qelcore::config::ScopedSetting mHostSetting{puv::kProductionHost, mService.Server().Host()};
    qeltest::TokenHost mHost;
    qelcore::classref::InterfaceRef<puv::PUVService> mPush = puv::PUVService::Create("client", "secret", "editor");
};

// Asks Pixmere on the caller's thread, which waits as long as the exchange lasts, with a host that grants a token at
// once.
class PixmereRoad : public Road {
protected:
    PixmereRoad() : Road("GET") {
        mService.AcceptOnly("T");
        qelcore::debug::DebugDatabase::Instance().SetEntry("Graphics.PixmereQueryTimeout", "-1");
        LicenseInfo::RegisterRequestAccessTokenFxn(
            [](const auto&, const auto&, const auto&, const auto& inCallback, bool) {
                qeltest::TokenRequest{.mCallback = inCallback}.Grant("T");
                return true;
            });
    }
    ~PixmereRoad() override { LicenseInfo::RegisterRequestAccessTokenFxn({}); }

    LoopbackServer& Server() override { return mService.Server(); }

    qeltest::MediaService mService{{{123, "Harbour at dawn", "dawn"}}};
    const pixmere::ClientPixmereConnectionPtr mConnection = boost::make_shared<pixmere::ClientPixmereConnection>(
        pixmere::ClientPixmereConnection{"Editor", "panel", "id", "stage-id", "secret", "stage-secret", "key",
                                         "stage-key", "gallery", "stage-gallery"});
};

class PixmereLicense final : public PixmereRoad {
public:
    void Ask() override {
        pixmere::PixmereAssetLicenseInfo info;
        pixmere::GetPixmereAssetLicenseInfo(u"123", mConnection, info);
    }
};

class PixmereDownloadAddress final : public PixmereRoad {
public:
    void Ask() override {
        const auto ignore = std::make_shared<std::function<void(bool)>>([](bool) {});
        pixmere::DownloadLicensedPixmereAsset(Server().Url("/download/123"),
                                              qelcore::string::UTF8to16((mFolder.Path() / "asset").string()),
                                              mConnection, ignore);
    }

private:
    const qeltest::TempDir mFolder;
};

struct BriefRoad {
    std::size_t mLimit; // As the road's answers need it, not as the code says it.
    std::function<std::unique_ptr<Road>()> mMake;
};

template <typename T>
BriefRoad RoadOf(std::size_t inLimit) {
    return {inLimit, [] { return std::make_unique<T>(); }};
}

// The road of each exchange that the library lists, by its name there.
const std::map<std::string_view, BriefRoad> kRoads = {
    {"Identity", RoadOf<Identity>(64 << 10)},
    {"EventUpload", RoadOf<EventUpload>(64 << 10)},
    {"LogBatch", RoadOf<LogBatch>(64 << 10)},
    {"UserTrackingFlag", RoadOf<UserTrackingFlag>(64 << 10)},
    {"Push", RoadOf<Push>(4 << 20)},
    {"PixmereLicense", RoadOf<PixmereLicense>(4 << 20)},
    {"PixmereDownloadAddress", RoadOf<PixmereDownloadAddress>(64 << 10)},
};

// A JSON answer of exactly so many bytes.
HttpReply JsonOfSize(std::size_t inSize) {
    const std::string start = R"({"padding":")";
    const std::string end = R"("})";
    return HttpReply::Json(start + std::string(inSize - start.size() - end.size(), 'x') + end);
}

// A row for every exchange that the library lists; one without a road here fails.
class BriefExchanges : public testing::TestWithParam<NamedBriefExchange> {
protected:
    void SetUp() override {
        const auto road = kRoads.find(GetParam().mName);
        ASSERT_NE(road, kRoads.end()) << "the exchange " << GetParam().mName << " has no road to test it";
        mLimit = road->second.mLimit;
        mRoad = road->second.mMake();
    }

    qeltest::AssertionRecorder mAssertions;
    std::size_t mLimit = 0;
    std::unique_ptr<Road> mRoad;
};

// An answer of the limit arrives whole, and one byte more is cut. So is one that never ends and announces no size,
// whose server has sent the limit and what the connection's buffers hold by the time the road hangs up.
TEST_P(BriefExchanges, AnAnswerPastTheRoadsOwnLimitIsCutThere) {
    const std::size_t limit = mLimit;
    constexpr std::size_t kBound = 256 << 20; // The server stops by itself after so many bytes.
    const qeltest::SentCounts sent;

    const struct {
        const char* mName;
        HttpReply mReply;
        bool mIsWhole;
    } answers[] = {
        {"the limit", JsonOfSize(limit), true},
        {"one byte more", JsonOfSize(limit + 1), false},
        {"endless", HttpReply::Endless(kBound, sent.Adder()), false},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.mName);
        mRoad->Answer(answer.mReply);
        ASSERT_NO_FATAL_FAILURE(mRoad->Ask());
        const std::optional<Ending> ending = mRoad->AwaitEnding();
        ASSERT_TRUE(ending);
        EXPECT_EQ(ending->mStatus, 200);
        EXPECT_EQ(ending->mIsWhole, answer.mIsWhole);
    }
    const std::size_t endless = sent.WaitFor(1).at(0);
    std::printf("%s: the endless answer's server sent %zu KiB\n", std::string(GetParam().mName).c_str(), endless >> 10);
    EXPECT_LT(endless, qelnet::kDefaultMaxBodySize); // A road that took the default would have read that much.
}

// A server that sends 2 bytes a second is let go after about one stall period, long before the answer would be whole.
TEST_P(BriefExchanges, ADripEndsWithinTheFloor) {
    constexpr auto kStall = 2s;
    const qelcore::config::ScopedSetting stall(qelnet::kBriefStallSeconds, std::to_string(kStall.count()));
    HttpReply drip = JsonOfSize(80); // 40 seconds at that pace.
    drip.mBytesPerSecond = 2;
    mRoad->Answer(drip);

    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(mRoad->Ask());
    const std::optional<Ending> ending = mRoad->AwaitEnding();
    const auto took = Clock::now() - start;
    ASSERT_TRUE(ending);
    std::printf("%s: status %d after %lld ms\n", std::string(GetParam().mName).c_str(), ending->mStatus,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(ending->mStatus, qelnet::kStatusNoAnswer);
    EXPECT_GE(took, kStall);
    EXPECT_LT(took, kStall + 8s); // The speed is judged over the last 5 seconds.
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, BriefExchanges, testing::ValuesIn(kBriefExchanges),
                         [](const auto& inInfo) { return std::string(inInfo.param.mName); });

} // namespace

void PrintTo(const NamedBriefExchange& inExchange, std::ostream* outStream) {
    *outStream << inExchange.mName;
}

} // namespace qelappsupport::http

// e2e_stress_host WAY SEED SETTINGS_JSON FILE_URL
//
// Threads of the host's own log events, download, search, send notifications and change the user, while the main thread
// runs scripts. Nobody tells them when the host leaves, in the given way and with the status `kStatus`. The seed picks
// the moment and the host's configuration. A failed assertion is written to standard error, and nothing else is.

#include <qelappsupport/analytics/ActivityObserver.h>
#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/SplunkLogger.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryConfig.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelappsupport/http/SyncAuthenticationZUA.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelappsupport/pixmere/Download.h>
#include <qelappsupport/pixmere/Search.h>
#include <qelappsupport/puv/PUVService.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/AssertionObserver.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/logging/Log.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Immortal.h>
#include <qelscripting/engine/ScriptContext.h>
#include <tests/support/IdentityService.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <span>
#include <thread>
#include <vector>

namespace {

using namespace qelappsupport;
using namespace qelappsupport::analytics;
using namespace std::chrono_literals;
namespace config = qelcore::config;
namespace debug = qelcore::debug;
namespace threads = qelcore::threads;
using qeltest::IdentityService;

constexpr int kStatus = 42;

class Dice {
public:
    explicit Dice(unsigned inSeed) : mEngine(inSeed) {}

    unsigned Below(unsigned inLimit) { return mEngine() % inLimit; }
    bool OneIn(unsigned inCount) { return Below(inCount) == 0; }
    void Dawdle(std::chrono::microseconds inLongest) { std::this_thread::sleep_for(1us * Below(inLongest.count())); }

private:
    std::mt19937 mEngine;
};

// The host has no static object with a destructor, so whatever is used after its end at exit is the library's.
constinit const char* sFileURL = nullptr;
constinit std::atomic<bool> sHasQuit = false;

// Hands the function a completion, and waits for its one call: for ever if it is lost. A second call throws.
bool Complete(const std::function<void(std::function<void(bool)>)>& inStart) {
    const auto outcome = std::make_shared<std::promise<bool>>();
    std::future<bool> future = outcome->get_future();
    inStart([outcome](bool inSucceeded) { outcome->set_value(inSucceeded); });
    return future.get();
}

pixmere::ClientPixmereConnectionPtr MakeConnection() {
    return boost::make_shared<pixmere::ClientPixmereConnection>(pixmere::ClientPixmereConnection{
        .mClientID = IdentityService::kClientID, .mClientSecret = IdentityService::kClientSecret, .mAPIKey = "key"});
}

std::filesystem::path InHome(const char* inName) {
    return std::filesystem::path(std::getenv("HOME")) / inName;
}

// Each of the activities that follow does one round of its work, and tells whether that succeeded.

bool LogEvent(Dice& ioDice) {
    ZRMEvent event("EDIT", "Crop", "click", "smart-crop");
    event.AddZRMData("content", "frame_count", ioDice.Below(1000));
    event.AddZRMData("content", "title", "My holiday", ZRMDataPrivacy::kUGCPIIObfuscated);
    ZRMUsageLogger::LogEvent(event);
    QEL_LOG(qelcore::logging::LogLevel::kError, "editor", "A frame was dropped");
    return true;
}

bool ChangeUser(Dice& ioDice) {
    const unsigned user = ioDice.Below(3);
    LicenseInfo::RegisterLicenseInfo(fmt::format("{}@OrvikID", user), fmt::format("{}@example.com", user), "trial");
    return true;
}

bool Search(Dice&) {
    using namespace pixmere::search;
    return Complete([](auto inDone) {
        pixmere::search::Search({u"Harbour"}, {}, {}, MakeConnection(), 0, 10,
                                std::make_shared<PixmereSearchCallbackPtr::element_type>(
                                    [inDone](Error inError, const Results&) { inDone(inError == Error::kNone); }));
    });
}

bool BuyAndDownload(Dice& ioDice) {
    return Complete([&](auto inDone) {
        const std::u16string file = InHome("bought").u16string();
        pixmere::DownloadPixmereAsset(u"1", file, MakeConnection(), false, std::make_shared<decltype(inDone)>(inDone));
        if (ioDice.OneIn(3)) {
            ioDice.Dawdle(10ms);
            pixmere::CancelDownload(file);
        }
    });
}

bool DownloadWithPause(Dice& ioDice) {
    const auto manager = boost::make_shared<http::HTTPDownloadManager>(3, 32 << 10);
    return Complete([&](auto inDone) {
        const auto slot = [inDone](const auto&, const auto& inEnded) { inDone(inEnded->Succeeded()); };
        const auto stream = manager->NewDownload(sFileURL, qelcore::filesupport::File(InHome("paused")), {}, false);
        stream->mCompletedSignal.connect(slot);
        stream->StartDownload();
        ioDice.Dawdle(30ms);
        if (const auto replacement = stream->PauseDownload()) {
            replacement->mCompletedSignal.connect(slot);
            manager->ResumeDownload(replacement, true);
        }
    });
}

bool Notify(Dice&) {
    const auto push = puv::PUVService::Create(IdentityService::kClientID, IdentityService::kClientSecret, "editor");
    return push && Complete([&](auto inDone) {
               const auto completion = [inDone](const auto&, const auto& inResponse) {
                   inDone(inResponse->GetStatusCode() == 200);
               };
               if (push->AddNotifications({{.mType = "render"}}, completion) != qelcore::kSuccess) {
                   inDone(false);
               }
           });
}

bool RunScript(Dice&) {
    constexpr std::string_view kScript = R"(
        const {ProgressCategoryContainer: Container} = qelappsupport;
        const jobs = Container.getContainer();
        jobs.subscribeToEvent(Container.EVENT_PROGRESS_ITEM_ADDED);
        jobs.addEventListener(Container.EVENT_PROGRESS_ITEM_ADDED, added => added.progressItem.getTitle());
        Spellcheck.checkSpelling("A speling test", "en").then(() => jobs.removeDoneJobs(), () => {});
        setTimeout(() => {
            jobs.getAllProgressCategories().forEach(category => category.dumpJSON());
            const event = new ZRMEvent("EDIT", "Script", "info", "tidied-up");
            event.addValue("all", ZRMEvent.UGC_PII_OBFUSCATED);
            event.log();
        }, 5);
    )";
    // A shutdown ends the script with an error. One of its own would keep the moment to leave from ever coming.
    return qelscripting::RunScript(kScript, "stress.js", {.mError = [](const std::string&) {}});
}

struct Activity {
    bool (*mDoRound)(Dice&);
    std::atomic<unsigned> mSuccesses = 0; // Relaxed, so that counting orders nothing between the threads.

    void Repeat(unsigned inSeed) {
        for (Dice dice(inSeed); !sHasQuit.load(std::memory_order_relaxed); dice.Dawdle(5ms)) {
            mSuccesses.fetch_add(mDoRound(dice), std::memory_order_relaxed);
        }
    }
};

// The first is the main thread's.
constinit Activity sActivities[] = {{RunScript}, {LogEvent},       {LogEvent},          {ChangeUser},
                                    {Search},    {BuyAndDownload}, {DownloadWithPause}, {Notify}};

// Counted in work, so that a slow build gets as far as a fast one.
void AwaitRandomMoment(Dice& ioDice) {
    const unsigned rounds = ioDice.Below(4);
    for (const Activity& activity : sActivities) {
        while (activity.mSuccesses.load(std::memory_order_relaxed) < rounds) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ioDice.Dawdle(50ms);
}

bool FetchAccessToken(const qelcore::ImmutableString&, const qelcore::ImmutableString&, const qelcore::ImmutableString&,
                      const LicenseInfo::ResponseCallback& inCallback, bool) {
    const auto handOn = [inCallback](ZUAAuth_Scheme, const ZUAResponse&, const qelnet::ResponsePtr& inResponse) {
        inCallback(0, std::string(qelnet::GetBytes(inResponse->GetPayload())));
    };
    return !ZUARefreshAuthenticate(kZUA_GM, handOn, IdentityService::kRefreshToken).IsNull();
}

void ReportAssertion(const debug::Assertion& inAssertion) {
    fmt::print(stderr, "{}:{}: {} {}\n", inAssertion.mWhere.file_name(), inAssertion.mWhere.line(),
               inAssertion.mExpression, inAssertion.mMessage);
}

config::Parameters Configure(Dice& ioDice) {
    static const qelcore::utility::Immortal<debug::Subscription> sAssertions(debug::ObserveAssertions(ReportAssertion));
    debug::SetTraceLevel("*", 0);

    auto& developerKeys = debug::DebugDatabase::Instance();
    developerKeys.SetEntry(kSendViaBothTransportsKey, "true");
    developerKeys.SetEntry("Graphics.PixmereQueryTimeout", "-1");
    developerKeys.SetEntry(feature::GetDebugDatabaseOverrideKey(kPorvaneAuthFeature), ioDice.OneIn(2) ? "0" : "1");
    config::Settings::Set("application.beta_prime", ioDice.OneIn(2) ? "true" : "false");

    feature::SetEntitlementForFeatures(feature::FeatureEntitlement::kExternalUser);
    ChangeUser(ioDice);
    LicenseInfo::RegisterRequestAccessTokenFxn(FetchAccessToken);
    ActivityObserver::OptIn(true);
    InitializeSplunkLogger("logs");
    ZRMUsageLogger::InitializeZRMUsageLogger("key", "editor", ZRMProverbialBit::kIfStableRelease, {});
    config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier,
                                             [] { ZRMUsageLogger::SetOptOut(OptOut::kOptedIn); });
    return {{"qelappsupport.EnableShutdownAnalytics", "ShutdownAnalytics.RegistryNameType1"},
            {config::kAppShortName, "Editor"},
            {config::kAppMajorVersion, 1},
            {config::kAppMinorVersion, 0}};
}

void Leave(std::string_view inWay, config::Application& ioApplication) {
    if (inWay == "quit") {
        ioApplication.Quit();
        sHasQuit = true;
        return;
    }
    if (inWay == "fast_exit") {
        ioApplication.FastExit();
    }
    std::exit(kStatus);
}

} // namespace

// A script's context is alive at `exit`, and the leak checker cannot look into the engine's own heap, which holds it.
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() {
    return "leak:libjavascriptcoregtk\n";
}

extern "C" [[gnu::visibility("default")]] const char* __lsan_default_options() {
    return "print_suppressions=0";
}

int main(int argc, char** argv) {
    if (argc != 5) {
        return EXIT_FAILURE;
    }
    const std::string_view way = argv[1];
    Dice dice(std::stoul(argv[2]));
    config::Settings::LoadJSON(argv[3]);
    sFileURL = argv[4];

    config::Application application(Configure(dice));
    std::vector<std::jthread> workers;
    for (Activity& activity : std::span(sActivities).subspan(1)) {
        workers.emplace_back([&activity, seed = dice.Below(1'000'000)] { activity.Repeat(seed); });
    }
    application.EnterEventLoop();

    const unsigned scriptSeed = dice.Below(1'000'000);
    const bool leavesFromThread = way == "exit_from_thread" || (way != "exit" && dice.OneIn(3));
    std::thread([&] {
        AwaitRandomMoment(dice);
        const auto leave = [&] { Leave(way, application); };
        leavesFromThread ? leave() : threads::CallFromMainThread(leave);
    }).detach();
    sActivities[0].Repeat(scriptSeed);

    // Only after an orderly quit. The workers are joined, so each must have got the completion that it was waiting for.
    return kStatus;
}

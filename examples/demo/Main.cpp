// A morning with a small video editor. Each function below is one chapter: it does what a host would, checks at the
// other end that it really happened, and says so. TellStory, near the bottom, is the table of contents.

#include <examples/demo/Diagnostics.h>
#include <examples/demo/ExportSettings.h>
#include <examples/demo/Narrator.h>
#include <examples/demo/Secrets.h>
#include <examples/demo/World.h>
#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryConfig.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/http/HTTPDownloadStream.h>
#include <qelappsupport/http/SyncAuthenticationZUA.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelappsupport/pixmere/Download.h>
#include <qelappsupport/pixmere/License.h>
#include <qelappsupport/pixmere/Search.h>
#include <qelappsupport/presets/PresetCache.h>
#include <qelappsupport/puv/PUVService.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelscripting/engine/ScriptContext.h>
#include <tests/support/Recorders.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <memory>

namespace demo {
namespace {

using namespace qelappsupport;
using namespace qelappsupport::analytics;
using namespace qelappsupport::feature;
using qelcore::string::UTF8to16;
using qeltest::IdentityService;

// The two features differ in their stage but not in their default, so CheckFeatures shows that the
// stage decides for a user with Ada's entitlement.
const BetaFeature kSmartCrop("editor.SmartCrop", FeatureStage::kReleased, "$$$/Editor/SmartCrop=Smart crop",
                             "$$$/Editor/SmartCrop/About=Finds the subject.", "EDIT-1",
                             VisibilityInAllClientApps::kVisible, EnablementChanges::kTakeEffectImmediately,
                             DefaultEnablement::kEnabledByDefault);
const BetaFeature kRelight("editor.Relight", FeatureStage::kInternal, "$$$/Editor/Relight=Relight",
                           "$$$/Editor/Relight/About=Moves the sun.", "EDIT-2", VisibilityInAllClientApps::kVisible,
                           EnablementChanges::kTakeEffectImmediately, DefaultEnablement::kEnabledByDefault);

// All that the library wants to hear before it starts.
void Configure() {
    qelcore::config::kClientName.Set("Editor");
    qelcore::config::kClientVersion.Set("1.0.0");

    ZRMUsageLogger::InitializeZRMUsageLogger(kIngestKey, "editor", ZRMProverbialBit::kIfStableRelease,
                                             {.mProductName = "Editor", .mProductVersion = "1.0.0"});
    // Configure runs before the application exists, so the choice to opt in is stored and applied
    // once the logger's initializer has completed.
    qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier,
                                                      [] { ZRMUsageLogger::SetOptOut(OptOut::kOptedIn); });

    // The development binding of the analytics SDK uploads nothing, so events also take the direct road.
    qelcore::debug::DebugDatabase::Instance().SetEntry(kSendViaBothTransportsKey, "true");
}

// The library signs nobody in: whenever it needs an access token, it asks the host.
bool FetchAccessToken(const qelcore::ImmutableString& inClientID, const qelcore::ImmutableString& inClientSecret,
                      const qelcore::ImmutableString& /*inScopes*/, const LicenseInfo::ResponseCallback& inCallback,
                      bool /*inForceRefresh*/) {
    // Passes on the body of the response as text, without parsing it. The callback is captured by
    // value because the answer can come after FetchAccessToken has returned.
    const auto handOn = [inCallback](ZUAAuth_Scheme, const ZUAResponse&, const qelnet::ResponsePtr& inResponse) {
        inCallback(0, std::string(qelnet::GetBytes(inResponse->GetPayload())));
    };
    // True if a request was started, which a request ID that is not null shows. The token itself
    // arrives through the callback.
    return !ZUARefreshAuthenticate(kZUA_GM, handOn, IdentityService::kRefreshToken, {}, {}, inClientID.ToString(),
                                   inClientSecret.ToString())
                .IsNull();
}

void SignIn() {
    Chapter("Ada opens the editor, which remembers her from yesterday.");

    // The callbacks below hold copies of an Answer, and what a copy is given can be awaited on the
    // original.
    const Answer<ZUAResponse> tokens;
    ZUARefreshAuthenticate(
        kZUA_GM, [tokens](auto, const ZUAResponse& inRecord, const auto&) { tokens.Give(inRecord); },
        IdentityService::kRefreshToken);
    const Answer<ZUAResponse> profile;
    // The profile request needs the access token, so the first answer has to arrive before it can
    // be sent.
    ZUAProfile(kZUA_GM, tokens.Await().access_token,
               [profile](auto, const ZUAResponse& inRecord, const auto&) { profile.Give(inRecord); });
    const ZUAResponse ada = profile.Await();
    Check(ada.email == IdentityService::kUserEmail, "the identity service knows her");

    // The entitlement is derived from her address and must be set before CheckFeatures asks about
    // the features.
    SetEntitlementForFeatures(GetFeatureEntitlementForUserID(ada.email));
    LicenseInfo::RegisterLicenseInfo("0123456789ABCDEF@OrvikID", ada.email, "subscription");
    LicenseInfo::RegisterRequestAccessTokenFxn(FetchAccessToken);
    Say("Signed in as {}. She has agreed to share how she uses the editor.", ada.displayName);
}

void CheckFeatures() {
    Chapter("She looks for something new.");

    Check(IsFeatureEnabled("editor.SmartCrop"), "a released feature is on");
    Check(!IsFeatureEnabled("editor.Relight"), "an internal feature is off");
    Say("Smart crop has been released, so it is in her menu. Relight is still internal, so it is not.");
}

void LogEvents(const World& inWorld) {
    Chapter("She crops her film, and the editor logs that.");

    ZRMEvent crop("EDIT", "Crop", "click", "smart-crop");
    crop.AddZRMData("content", "frame_count", 240);
    // Marked as private user content, so a hash takes the place of the title. 64 characters are
    // 256 bits in hexadecimal.
    crop.AddZRMData("content", "title", kFilmTitle, ZRMDataPrivacy::kUGCPIIObfuscated);
    ZRMUsageLogger::LogEvent(crop);

    // Waits for the event at the service's end, so the checks below judge what was received and
    // not what was sent.
    const qeltest::IngestedEvent received = inWorld.AwaitEvent("EDIT|Crop");
    Check(received.mData.at("content.frame_count") == "240", "a public value arrives as it is");
    Check(received.mData.at("content.title").size() == 64, "a private value arrives as a hash");
    // Searches the whole request, so the title would also be noticed in a field other than
    // content.title.
    Check(received.mRequest.mBody.find(kFilmTitle) == std::string::npos, "the title stays on her machine");
    Say("The ingestion service received {}", received.mPath);
    Say("   content.frame_count = {}", received.mData.at("content.frame_count"));
    Say("   content.title       = {}", received.mData.at("content.title"));
    Say("The title is hers, so only a salted hash of it left.");
}

void LogBadEvent(const World& inWorld, qeltest::AssertionRecorder& ioAssertions) {
    Chapter("A careless plug-in logs an event that no dictionary allows.");

    ZRMEvent peek("EDIT", "Plug-in", "info", "peek");
    peek.AddValue(kFilmTitle, ZRMDataPrivacy::kUGCPIIObfuscated);
    ZRMUsageLogger::LogEvent(peek);

    // What arrives is a report under another name. Waiting for it first gives the next check its
    // meaning: the bad event has been dealt with by then, so its absence is not just a delay.
    const qeltest::IngestedEvent report = inWorld.AwaitEvent("DATA QUALITY");
    Check(report.mData.at("event.value") == "EDIT|Plug-in|info|peek", "the report names the event");
    Check(inWorld.mIngestion.Events("EDIT|Plug-in").empty(), "the event itself stays on her machine");
    // Takes the expected assertion out of the recorder, so that TellStory can demand a count of 0
    // at the end.
    Check(ioAssertions.Take().size() == 1, "its developer gets an assertion");
    Say("The event went nowhere. In its place the service received {}", report.mPath);
    Say("   event.value = {}", report.mData.at("event.value"));
}

void RenewToken(World& ioWorld) {
    Chapter("The editor tells her phone how the render is going. Halfway, her token runs out.");

    const auto push = puv::PUVService::Create(IdentityService::kClientID, IdentityService::kClientSecret, "editor");
    push->AddNotifications({{.mType = "render", .mSubType = "started"}});
    // The first notification must be through before the tokens are revoked, or it might be
    // rejected as well and upset the count below.
    Await("the first notification arrives", [&] { return ioWorld.mPush.Notifications().size() == 1; });

    ioWorld.mIdentity.RevokeAccessTokens();
    push->AddNotifications({{.mType = "render", .mSubType = "done"}});
    Await("the second notification arrives", [&] { return ioWorld.mPush.Notifications().size() == 2; });

    // One request for the first notification, one that was rejected with the old token and one
    // that repeated it with the new: three requests for two notifications.
    Check(ioWorld.mPush.Server().RequestCount() == 3, "it was rejected once");
    Say("The push service rejected the second notification. The library got a new token and sent it again.");
    Say("Both arrived, and the editor noticed nothing.");
}

// Returns the ID of the clip that she likes.
int SearchForClip(const pixmere::ClientPixmereConnectionPtr& inShop) {
    Chapter("She needs an opening shot, and searches for \"Harbour\".");

    using namespace pixmere::search;
    const Answer<Results> answer;
    // The error is not looked at here. A failed search would show as a wrong number of clips in
    // the check below.
    Search({u"Harbour"}, {}, {pixmere::kResultColumn_SizeBytes}, inShop, 0, 10,
           std::make_shared<PixmereSearchCallbackPtr::element_type>(
               [answer](Error, const Results& inResults) { answer.Give(inResults); }));

    const std::vector<Result> clips = answer.Await().mResults;
    Check(clips.size() == 2, "two clips are found");
    for (const Result& clip : clips) {
        Say("{}  {}", clip.mContentID, clip.mTitle);
    }
    // Relies on the check for two clips above; front on an empty list would be undefined.
    return clips.front().mContentID;
}

// Returns the address from which it can be downloaded.
qelcore::ImmutableString LicenseClip(const pixmere::ClientPixmereConnectionPtr& inShop, int inClip) {
    Chapter("She buys the first.");

    using pixmere::LicenseType;
    const Answer<qelcore::ImmutableString> address;
    pixmere::LicenseAsset(UTF8to16(std::to_string(inClip)), LicenseType::kStandard, inShop,
                          std::make_shared<pixmere::LicenseCompletionFunctionPtr::element_type>(
                              [address](bool inGranted, LicenseType inType, const qelcore::ImmutableString& inURL) {
                                  // A refusal or another kind of licence becomes an empty address,
                                  // so a single answer carries both the verdict and the result.
                                  address.Give(inGranted && inType == LicenseType::kStandard ? inURL : "");
                              }));

    Check(!address.Await().empty(), "the licence is granted");
    Say("Clip {} is hers, under the standard licence.", inClip);
    return address.Await();
}

void DownloadClip(World& ioWorld, const pixmere::ClientPixmereConnectionPtr& inShop,
                  const qelcore::ImmutableString& inAddress) {
    Chapter("She downloads it.");

    // Must come before the download starts. Otherwise the whole file could arrive before she has a
    // chance to pause.
    ioWorld.StallHalfway();
    const std::filesystem::path file = ioWorld.mHome / "Harbour at dawn.mp4";
    const Answer<bool> succeeded;
    pixmere::DownloadLicensedPixmereAsset(inAddress, file.u16string(), inShop,
                                          std::make_shared<pixmere::PixmereDownloadCompletionFunctionPtr::element_type>(
                                              [succeeded](bool inSucceeded) { succeeded.Give(inSucceeded); }));

    // Like any user interface, this one knows the download only as an item of the progress model.
    const auto items = http::HTTPDownloadStream::GetOrCreateProgressCategory()->GetProgressItems();
    Check(items.size() == 1, "the download has started");
    utility::ProgressItem& item = *items.front();
    // The server holds back the second half, so the progress can reach 0.5 and then waits there
    // for the pause.
    AwaitWithBar("half of it arrives", item, [&] { return item.GetNormalizedValue() >= 0.5F; });

    auto state = utility::ProgressState::kPaused;
    item.DoPauseOrResumeProgress(state);
    // While it is paused, nothing may appear under the final name, so an unfinished film cannot be
    // taken for a whole one.
    Check(state == utility::ProgressState::kPaused && !exists(file), "it is paused");
    Say("The line stalls, so she pauses and makes tea.");
    // The server goes on only once the pause is confirmed, so the remaining bytes cannot slip in
    // before it.
    ioWorld.mMedia.FileServer().Release();

    state = utility::ProgressState::kResumed;
    item.DoPauseOrResumeProgress(state);
    // Waits for the completion callback and not for full progress, because the callback also says
    // whether the download succeeded.
    AwaitWithBar("the download ends", item, [&] { return succeeded.HasCome(); });
    Check(succeeded.Await() && qeltest::ReadFile(file) == ioWorld.mClip, "every byte is in place");
    // A download that had begun again from the start would have fetched the first half twice.
    Check(ioWorld.CountFetchesOfFirstHalf() == 1, "the first half was kept");
    // Shifting by 20 bits divides the bytes by 1048576 and rounds down to whole MiB.
    Say("It went on where it had stopped: {} MiB in \"{}\".", file_size(file) >> 20, file.filename().string());
}

void SavePreset() {
    Chapter("She saves her export settings as a preset.");

    using ExportPresets = presets::PresetCache<ExportSettings>;
    const ExportPresets::PresetType preset{
        .mGuid = qelcore::Guid::CreateUnique(), .mName = "For the family", .mPresetData = {"mp4", 1080}};
    Check(ExportPresets(u"Export", u".json").SavePreset(preset), "the preset is saved");

    ExportPresets::PresetType found;
    // This is a new cache object, not the one that saved, so the preset has to come from storage.
    // The comparison with the saved one includes the export settings.
    Check(ExportPresets(u"Export", u".json").FindPreset(preset.mGuid, found) && found == preset, "it is on disk");
    Say("Tomorrow's editor will find \"{}\": {}, {} lines.", found.mName, found.mPresetData.mFormat,
        found.mPresetData.mHeight);
}

void RunScript(const World& inWorld) {
    Chapter("She runs a script that tidies up.");

    // The script clears finished jobs and then asks the remaining categories for pending ones. The
    // clip has been downloaded by now, so it should log "idle"; a download still pending would
    // make it "busy".
    constexpr std::string_view kScript = R"(
        const jobs = qelappsupport.ProgressCategoryContainer.getContainer();
        jobs.removeDoneJobs();
        const busy = jobs.getAllProgressCategories().some(category => category.hasPendingJobs());
        console.log(busy ? "Something is still running." : "Nothing is running any more.");

        const event = new ZRMEvent("EDIT", "Script", "info", "tidied-up");
        event.addValue(busy ? "busy" : "idle");
        event.log();
    )";
    // Receives the script's console output, so its lines appear within the story.
    const auto show = [](const std::string& inLine) { Say("tidy.js: {}", inLine); };
    Check(qelscripting::RunScript(kScript, "tidy.js", {.mLog = show}), "the script runs");

    // The script sends its event through its own interface, yet it is awaited at the same service
    // as those logged from C++.
    const qeltest::IngestedEvent received = inWorld.AwaitEvent("EDIT|Script");
    Check(received.mData.at("event.value") == "idle", "the script sees the editor's jobs");
    Say("Its event took the same road as the editor's: {}", received.mPath);
}

void Quit(qelcore::config::Application& ioApplication) {
    Chapter("She quits.");

    // Quits explicitly, while the application object still exists, so that the check below can see
    // the final state.
    ioApplication.Quit();
    Check(HasReachedAppStateAlready(qelcore::appstatemanager::AppState::kWillTerminateInitializers),
          "the library has shut down");
}

void TellStory(World& ioWorld) {
    // Created before the library is configured, so assertions during the start are recorded too.
    qeltest::AssertionRecorder assertions;
    const auto shop = boost::make_shared<pixmere::ClientPixmereConnection>(
        pixmere::ClientPixmereConnection{.mProduct = "Editor",
                                         .mProductLocation = "media-panel",
                                         .mClientID = IdentityService::kClientID,
                                         .mClientSecret = IdentityService::kClientSecret,
                                         .mAPIKey = kMediaKey});
    // The settings, the sign-in and the token function are in place before the application is
    // constructed, since its initializers run then and may need them.
    Configure();
    SignIn();
    qelcore::config::Application application;
    // An initializer that failed is found in this list, so the story stops here and not in a later
    // chapter with a puzzling error.
    Check(qelcore::config::GetFailedInitializers().empty(), "the library has started");
    application.EnterEventLoop();

    CheckFeatures();
    LogEvents(ioWorld);
    LogBadEvent(ioWorld, assertions);
    RenewToken(ioWorld);
    const int clip = SearchForClip(shop);
    // The licence is an argument, so its chapter is finished and printed before DownloadClip
    // begins its own.
    DownloadClip(ioWorld, shop, LicenseClip(shop, clip));
    SavePreset();
    RunScript(ioWorld);
    Quit(application);

    // Comes after Quit, so assertions during the shutdown count as well. The one from the careless
    // plug-in has already been taken out.
    Check(assertions.Count() == 0, "nothing else has asserted");
    Say("The end. Nothing left this machine, and the temporary home folder goes now.");
}

} // namespace
} // namespace demo

int main(int argc, char** argv) {
    // Accepts exactly one argument. Anything else prints the usage and returns 2, which scripts
    // can tell from the 1 of a failed story.
    const bool verbose = argc == 2 && std::string_view(argv[1]) == "--verbose";
    if (argc > 1 && !verbose) {
        fmt::print(stderr, "Usage: demo [--verbose]\n");
        return 2;
    }
    try {
        // Built inside the try block, so a server that cannot start is reported like a failed
        // chapter. It is declared before the diagnostics and therefore outlives them.
        demo::World world;
        const auto diagnostics = verbose ? std::make_unique<demo::AllDiagnostics>() : nullptr;
        demo::TellStory(world);
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        // The stack has been unwound by now, so the world and the diagnostics are already gone
        // when the reason is printed.
        fmt::print(stderr, "demo: {}\n", error.what());
        return EXIT_FAILURE;
    }
}

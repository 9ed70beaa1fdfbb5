/*
 * Exercises the hooks through which a host supplies the advanced analytics library, and the tables
 * and settings that configure it. The hooks belong to the process and not to an object, so a test
 * sets them and the application's move to termination clears them. Notifiers run first during that
 * move and may still use the hooks. Other threads may be inside a hook at the same moment, which
 * the second test brings about on purpose.
 */
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

namespace qelappsupport::analytics {
namespace {

using namespace testing;
using API = ZRMAdvancedAnalyticsLibraryAPI;
using Consent = API::DesktopAppUsageConsentStatus;
using qelcore::appstatemanager::AppState;

// The tests need a factory that is set, not one that makes anything.
API* MakeNothing(const AdvancedAPIConfigurationKeys&, const ZRMEvent::DataMap&) {
    return nullptr;
}

TEST(AdvancedAnalyticsHooks, TerminationRunsTheNotifiersOnceAndThenDropsTheHooks) {
    const qeltest::AssertionRecorder assertions;
    const qelcore::config::Application application;
    EXPECT_EQ(API::GetDesktopAppUsageConsentStatus(), Consent::kUnavailable);

    std::string calls;
    API::SetFactory(MakeNothing);
    API::SetFactory(MakeNothing);
    // Setting a hook twice asserts, but the later one takes effect: "replaced" must not appear in
    // the calls.
    API::SetExit([&] { calls += "replaced "; });
    API::SetExit([&] { calls += "exit "; });
    EXPECT_THAT(assertions.Expressions(), ElementsAre("sFactory == nullptr", "sExitFn == nullptr"));
    // Asks for the factory from inside the provider, so kGranted also tells that the factory was
    // still set when the question came.
    API::SetDesktopAppUsageConsentStatusFn([] { return API::GetFactory() ? Consent::kGranted : Consent::kDenied; });

    API::RegisterDeletionNotifier([&] { calls += "first "; });
    API::RegisterDeletionNotifier(nullptr);
    // Shows two things about the time when notifiers run: the exit hook can still be called, and
    // registering another notifier does no harm, though that one is not run. The empty notifier
    // before it is passed over without an assertion.
    API::RegisterDeletionNotifier([&] {
        API::GetExit()();
        API::RegisterDeletionNotifier([&] { calls += "late "; });
    });

    // The end of the event loop is too early: the hooks must last until kTerminating.
    SetState(AppState::kEventLoopTerminated);
    EXPECT_EQ(calls, "");
    EXPECT_EQ(API::GetDesktopAppUsageConsentStatus(), Consent::kGranted);

    SetState(AppState::kTerminating);
    // The second change to kTerminating must not run the notifiers again, or "first exit " would
    // appear twice.
    SetState(AppState::kTerminating);
    EXPECT_EQ(calls, "first exit ");
    EXPECT_FALSE(API::GetFactory());
    EXPECT_FALSE(API::GetExit());
    EXPECT_EQ(API::GetDesktopAppUsageConsentStatus(), Consent::kUnavailable);
    EXPECT_EQ(assertions.Count(), 2U);
}

TEST(AdvancedAnalyticsHooks, AProviderThatIsRunningSurvivesTermination) {
    qelcore::config::Application application;
    std::atomic<bool> isAsked = false;
    std::atomic<bool> hasQuit = false;
    // The provider holds a second reference to this value, so the use count tells whether the
    // provider still exists.
    const auto answer = std::make_shared<Consent>(Consent::kGranted);
    API::SetFactory(MakeNothing);
    API::SetDesktopAppUsageConsentStatusFn([&, captured = answer] {
        isAsked = true;
        // Keeps calling the getters while the main thread clears the hooks. If the provider were
        // called with a lock held that the getters need too, this would hang.
        while (!hasQuit) {
            API::GetFactory();
            API::GetExit();
            std::this_thread::yield();
        }
        return *captured;
    });

    auto asked = std::async(std::launch::async, API::GetDesktopAppUsageConsentStatus);
    EXPECT_TRUE(qeltest::WaitUntil([&] { return isAsked.load(); }));
    application.Quit();
    // The hook has been dropped by now, but the running call must keep the provider and its
    // captures alive, since it reads the captured value only after the loop.
    EXPECT_GT(answer.use_count(), 1);
    // Has to be set on every way out of the test: the future from std::async waits in its
    // destructor for a provider that loops until then.
    hasQuit = true;
    EXPECT_EQ(asked.get(), Consent::kGranted);
    EXPECT_EQ(answer.use_count(), 1);
}

TEST(AdvancedAnalyticsHooks, AllThreadsShareOneSessionID) {
    auto other = std::async(std::launch::async, API::GetSessionID);
    const std::string id = API::GetSessionID();
    EXPECT_THAT(id, AllOf(SizeIs(36), Eq(other.get())));
}

// Four distinct keys for each of the codelines.
AdvancedAPIConfigurationKeys MakeKeys(std::int32_t inCodelines, const std::vector<CodelineSpecifier>& inPresent) {
    AdvancedAPIConfigurationKeys keys{.mCodelines = inCodelines};
    for (const CodelineSpecifier codeline : inPresent) {
        for (int index = 0; index < 4; ++index) {
            // Index 0 to 3 gives the platforms 0, 0, 1, 1 and the environments 0, 1, 0, 1. The
            // number in the key goes on over the codelines, so a second one gets key4 to key7.
            keys.mKeys.emplace(GUIDMetadata{PlatformSpecifier(index / 2), codeline, EnvironmentSpecifier(index % 2)},
                               "key" + std::to_string(keys.mKeys.size()));
        }
    }
    return keys;
}

TEST(AdvancedAnalyticsConfig, ValidateReportsEachFaultOfATable) {
    using enum CodelineSpecifier;
    using Texts = std::vector<std::string>;
    AdvancedAPIConfigurationKeys repeated = MakeKeys(0, {kStable});
    // "key0" is now in the table twice, which is the one fault expected. "KEY1" differs from
    // "key1" only in case and brings no second report.
    repeated.mKeys[{PlatformSpecifier(8)}] = "key0";
    repeated.mKeys[{PlatformSpecifier(9)}] = "KEY1";

    // The codelines are bits: 1 is stable, 2 is beta prime and 3 is both, with four keys due for
    // each. A table of the right size for the wrong codeline is reported once for each of its four
    // keys.
    const std::pair<AdvancedAPIConfigurationKeys, Texts> cases[] = {
        {MakeKeys(1, {kStable}), {}},
        {MakeKeys(2, {kBetaPrime}), {}},
        {MakeKeys(3, {kStable, kBetaPrime}), {}},
        {MakeKeys(2, {}), {"mKeys.size() == 4"}},
        {MakeKeys(3, {kStable}), {"mKeys.size() == 8"}},
        {MakeKeys(1, {kBetaPrime}), Texts(4, "guidMetadata.mCodeline == CodelineSpecifier::kStable")},
        {MakeKeys(2, {kStable}), Texts(4, "guidMetadata.mCodeline == CodelineSpecifier::kBetaPrime")},
        {repeated, {"result.second == true"}},
    };
    for (const auto& [keys, expressions] : cases) {
        const qeltest::AssertionRecorder assertions;
        keys.Validate();
        EXPECT_EQ(assertions.Expressions(), expressions);
    }
}

TEST(AdvancedAnalyticsConfig, WhatIsMissingAssertsAndIsEmpty) {
    const qeltest::AssertionRecorder assertions;
    const AdvancedAPIConfigurationKeys keys = MakeKeys(1, {CodelineSpecifier::kStable});
    // Platform 1 with environment 0 is index 2 in MakeKeys, hence "key2".
    EXPECT_EQ(keys.FindGuid(PlatformSpecifier(1), CodelineSpecifier::kStable, EnvironmentSpecifier(0)), "key2");
    EXPECT_EQ(keys.FindGuid(PlatformSpecifier(1), CodelineSpecifier::kBetaPrime, EnvironmentSpecifier(0)), "");

    // Asking whether the configuration is set does not assert, but reading it too early does, once
    // for each of two empty fields. This has to come before the configuration is set below.
    EXPECT_FALSE(GetAdvancedAPISystemConfigIsSet());
    EXPECT_EQ(GetAdvancedAPISystemConfig().mZUAConfiguration.mClientID, "");
    SetAdvancedAPISystemConfig({{"client", "secret"}, "options"});
    EXPECT_TRUE(GetAdvancedAPISystemConfigIsSet());
    EXPECT_EQ(GetAdvancedAPISystemConfig().mZUAConfiguration.mStageSecret, "secret");

    EXPECT_THAT(assertions.Expressions(),
                ElementsAre("foundIt != mKeys.end()", "!sSystemConfig.mZUAConfiguration.mClientID.empty()",
                            "!sSystemConfig.mZUAConfiguration.mStageSecret.empty()"));
}

} // namespace
} // namespace qelappsupport::analytics

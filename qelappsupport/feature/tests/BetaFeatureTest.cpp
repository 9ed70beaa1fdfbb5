/*
 * Checks the answers of the beta feature queries and the assertions they raise. A typical test
 * declares features, sets the entitlement and then creates an Application, in that order because a
 * declaration after start-up is refused. After that it steers the answers through the beta prime
 * setting, developer keys and overrides. The fixture records assertions, and a test that provokes
 * some has to collect them with TakeAssertions, or TearDown fails it.
 */
#include <qelappsupport/feature/BetaFeature.h>

#include <qelcore/config/Application.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/utility/MachineException.h>
#include <tests/support/DeveloperKeys.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

#include <future>
#include <latch>

namespace qelappsupport::feature {
namespace {

using namespace testing;
using qelcore::config::Application;
using qelcore::config::kBetaPrime;
using enum DefaultEnablement;
using enum EnablementChanges;
using enum FeatureEntitlement;
using enum FeatureFlagOverride;
using enum FeatureStage;

// The id also serves as the Jira key.
void Declare(const char* inID, FeatureStage inStage, DefaultEnablement inDefault = kEnabledByDefault,
             EnablementChanges inChanges = kTakeEffectImmediately) {
    // The constructor does the registering, so a temporary is enough; the tests refer to the
    // feature by its id afterwards.
    BetaFeature(inID, inStage, "$$$/Test/Name=Name", "Text", inID, VisibilityInAllClientApps::kHidden, inChanges,
                inDefault);
}

using qeltest::SetDeveloperKey;

class Features : public Test {
protected:
    Features() {
        // Without this, only released features would be enabled, as the rows with "false" in the
        // table below show.
        kBetaPrime.Set("true");
        // The library asks for this one as the application starts, which would tie it to the entitlement of that
        // moment.
        SetDeveloperKey(GetDebugDatabaseOverrideKey("qelappsupport.ActivityObserver"), "0");
    }

    // The messages of the assertions since the last call, or their expressions where they have none.
    std::vector<std::string> TakeAssertions() {
        std::vector<std::string> texts;
        for (const qelcore::debug::Assertion& assertion : mAssertions.Take()) {
            texts.push_back(assertion.mMessage.empty() ? assertion.mExpression : assertion.mMessage);
        }
        return texts;
    }

    // Makes an unexpected assertion a failure in every test of the fixture, even one that never
    // mentions assertions.
    void TearDown() override { EXPECT_THAT(TakeAssertions(), IsEmpty()); }

    qeltest::AssertionRecorder mAssertions;
};

TEST_F(Features, StageBuildEntitlementAndOverrideDecide) {
    // An answer has one letter for each of these. The small ones are disabled by default.
    constexpr std::string_view kIDs = "OoIiPpRr";
    // The position encodes the feature: 'p' is at index 5, so its stage is 5 / 2 = 2, the public
    // beta, and its default is 5 % 2 = 1, disabled.
    for (std::size_t index = 0; index < kIDs.size(); ++index) {
        Declare(std::string(1, kIDs[index]).c_str(), FeatureStage(index / 2), DefaultEnablement(index % 2));
    }
    const Application application;
    // Gives every feature the same override text and returns its letter for yes or '-' for no, in
    // the order of kIDs. It writes the developer key directly, because SetFeatureFlagOverride
    // takes an enumerator and could not pass on a text such as " +7th".
    const auto those = [&](bool (*inQuery)(const char*), const char* inOverride) {
        std::string answer;
        for (const char letter : kIDs) {
            const std::string id(1, letter);
            SetDeveloperKey("qelappsupport.feature." + id, inOverride);
            answer += inQuery(id.c_str()) ? letter : '-';
        }
        return answer;
    };

    // The last three columns are the expected answers without an effective override, with one that
    // says on, and for availability. In the second row an external user of a beta prime build gets
    // 'P' and both released features; an override to on adds all the others, even those at stage
    // kOff. Where beta prime is off or the released-only key is "true", an override to on adds
    // nothing. The last row equals the fifth, because neither "TRUE" nor "1" counts as "true" for
    // the two keys.
    const struct {
        FeatureEntitlement mUser;
        const char* mBetaPrime;
        const char* mReleasedOnly;
        const char* mSimulateExternal;
        const char* mByDefault;
        const char* mOverriddenOn;
        const char* mAvailable;
    } rows[] = {
        {kExternalUser, "false", "", "", "------Rr", "------Rr", "-----p--"},
        {kExternalUser, "true", "", "", "----P-Rr", "OoIiPpRr", "-----p--"},
        {kExternalUser, "true", "true", "", "------Rr", "------Rr", "-----p--"},
        {kInternalUser, "false", "", "", "------Rr", "------Rr", "---i-p--"},
        {kInternalUser, "true", "", "", "--I-P-Rr", "OoIiPpRr", "---i-p--"},
        {kInternalUser, "true", "true", "", "------Rr", "------Rr", "---i-p--"},
        {kInternalUser, "true", "", "true", "----P-Rr", "OoIiPpRr", "-----p--"},
        {kInternalUser, "true", "TRUE", "1", "--I-P-Rr", "OoIiPpRr", "---i-p--"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(&row - rows);
        // The rows with an external user come first, because going back from internal to external
        // would assert.
        SetEntitlementForFeatures(row.mUser);
        kBetaPrime.Set(row.mBetaPrime);
        SetDeveloperKey(kReleasedOnlyKey, row.mReleasedOnly);
        SetDeveloperKey(kSimulateExternalUserKey, row.mSimulateExternal);

        // The text is read as a leading number: -1 leaves the default, 0 is off, and " +7th" reads
        // as 7, which is on. "true" has no digits, reads as 0 and so turns the feature off.
        const std::pair<const char*, const char*> overrides[] = {
            {"", row.mByDefault},         {"-1", row.mByDefault}, {"1", row.mOverriddenOn},
            {" +7th", row.mOverriddenOn}, {"0", "--------"},      {"true", "--------"},
        };
        for (const auto& [text, expected] : overrides) {
            EXPECT_EQ(those(IsFeatureEnabled, text), expected) << text;
            EXPECT_EQ(those(WouldFeatureBeEnabled, text), expected) << text;
            // One expectation serves all texts, since an override does not change whether a
            // feature is available to the user.
            EXPECT_EQ(those(IsAvailableForUserEnablement, text), row.mAvailable) << text;
        }
    }
}

TEST_F(Features, TheFirstAnswerStandsOnlyIfAChangeRequiresARestart) {
    Declare("restart", kPublicBeta, kEnabledByDefault, kRequireRestart);
    Declare("live", kPublicBeta);
    SetEntitlementForFeatures(kExternalUser);
    const Application application;
    EXPECT_TRUE(RequiresRestartWhenChanged("restart"));
    EXPECT_FALSE(RequiresRestartWhenChanged("live"));

    // Listing a feature does not count as its first answer.
    EXPECT_TRUE(WouldFeatureBeEnabled("restart"));
    // The first real question is asked while the override is off. For "restart" that no is
    // latched, while WouldFeatureBeEnabled follows the override back to yes.
    for (const char* id : {"restart", "live"}) {
        EXPECT_TRUE(SetFeatureFlagOverride(id, kFeatureFlagOverrideOff));
        EXPECT_FALSE(IsFeatureEnabled(id));
        EXPECT_TRUE(SetFeatureFlagOverride(id, kFeatureFlagOverrideDefault));
        EXPECT_TRUE(WouldFeatureBeEnabled(id));
    }
    EXPECT_FALSE(IsFeatureEnabled("restart"));
    EXPECT_TRUE(IsFeatureEnabled("live"));

    // A change of the setting reaches a live feature too: a public beta goes off with beta prime.
    kBetaPrime.Set("false");
    EXPECT_FALSE(IsFeatureEnabled("live"));
}

TEST_F(Features, ThreadsThatRaceWithAnOverrideGetOneFirstAnswer) {
    Declare("restart", kReleased, kEnabledByDefault, kRequireRestart);
    SetEntitlementForFeatures(kExternalUser);
    const Application application;

    // Eight tasks and this thread: nobody asks or overrides until all nine have arrived, which
    // makes the race likely.
    std::latch start(9);
    std::array<std::future<bool>, 8> answers;
    for (auto& answer : answers) {
        // The launch policy matters: a deferred task would start only in get(), and this thread
        // would wait at the latch for ever.
        answer = std::async(std::launch::async, [&] {
            start.arrive_and_wait();
            return IsFeatureEnabled("restart");
        });
    }
    start.arrive_and_wait();
    SetFeatureFlagOverride("restart", kFeatureFlagOverrideOff);
    for (auto& answer : answers) {
        // Either answer may win the race. What counts is that every thread got the one that
        // stands.
        EXPECT_EQ(answer.get(), IsFeatureEnabled("restart"));
    }
    // Not latched, so it shows the override whichever answer came first.
    EXPECT_FALSE(WouldFeatureBeEnabled("restart"));
}

TEST_F(Features, TheTrailAndTheListingNameTheFeaturesOnTrial) {
    using namespace qelcore::debug::mirel;
    // Declared out of order, to show that the listing sorts by id.
    Declare("test.b", kPublicBeta);
    Declare("test.a", kPublicBeta);
    Declare("test.off", kOff);
    Declare("test.released", kReleased);
    // Has to exist before the entitlement is set, as internalUser=false is the first marker
    // expected.
    const qeltest::TrailRecorder trail(kCheckpointCategory_Marker);
    SetEntitlementForFeatures(kExternalUser);
    const Application application;

    // Only the two public betas are listed: one of the others is off, the other already released.
    // This listing leaves no marker for test.a.
    EXPECT_EQ(GetEnabledFeatureString(), u"test.a   Name:    Text\ntest.b   Name:    Text\n");
    // Of these four questions only the first one about test.b leaves a marker; the repeated one
    // adds none.
    for (const char* id : {"test.off", "test.released", "test.b", "test.b"}) {
        IsFeatureEnabled(id);
    }
    // With beta prime off, the released feature does leave a marker. It is expected after that of
    // test.b, which proves that the earlier question about test.released left none.
    kBetaPrime.Set("false");
    IsFeatureEnabled("test.released");

    std::vector<std::string> markers;
    for (const Trail& entry : trail.WaitFor(3)) {
        markers.push_back(std::string(*entry.mCheckpoint.GetText(kCheckpointName)) + "=" +
                          std::string(*entry.mCheckpoint.GetText(kMarkerValue)));
    }
    EXPECT_THAT(markers, ElementsAre("internalUser=false", "B_test.b=true", "B_test.released=true"));
}

TEST_F(Features, RefusedDeclarationsAssertAndLeaveTheRegistryAlone) {
    const auto declare = [this](const char* inID, const char* inJiraID, const char* inName = "Name") {
        BetaFeature(inID, kOff, inName, "Text", inJiraID, {}, kRequireRestart, kEnabledByDefault);
        return TakeAssertions();
    };
    // A null Jira key is accepted and stored as an empty one, so the later declaration of
    // test.keyless collides with it.
    EXPECT_THAT(declare("test.first", nullptr), IsEmpty());
    // Refused because of the id alone. T-1 must stay free, which the declaration of test.nameless
    // relies on.
    EXPECT_THAT(declare("test.first", "T-1"),
                ElementsAre("You tried to register the BetaFeature test.first that is already registered, or with a "
                            "duplicate JIRA ID T-1 that has already been registered."));
    EXPECT_THAT(declare("test.keyless", ""), ElementsAre(HasSubstr("BetaFeature test.keyless that is already")));
    EXPECT_THAT(declare(nullptr, "T-2"), ElementsAre("You cannot have a NULL string for a feature ID"));
    // A missing name asserts but does not refuse the feature: it is found in the map below.
    EXPECT_THAT(declare("test.nameless", "T-1", nullptr),
                ElementsAre("inDisplayNameTrelix && inDisplayNameTrelix[0] != 0"));

    // Asked for too early on purpose. The assertion does not keep the map from being returned, and
    // the reference is used again after start-up.
    const BetaFeatureMap& features = GetConstBetaFeatureMap();
    EXPECT_THAT(TakeAssertions(),
                ElementsAre("You should not scan BetaFeatures until they have all been initialized."));
    const Application application;
    EXPECT_THAT(declare("test.late", "T-3"), ElementsAre("You should not create a BetaFeature after static init."));

    EXPECT_EQ(features.at("test.first").mJiraID, "");
    EXPECT_EQ(features.at("test.nameless").mJiraID, "T-1");
    EXPECT_THAT(features, Not(Contains(Key(AnyOf("test.keyless", "", "test.late")))));
}

TEST_F(Features, QuestionsThatCannotBeAnsweredAssertAndAnswerNo) {
    Declare("internal", kInternal);
    // A stage outside the enumerators, to reach the assertions about an unknown one.
    Declare("odd", FeatureStage(7), kDisabledByDefault);
    // No entitlement is set in this test, so questions that depend on the user have nothing to go
    // by.
    const Application application;

    const std::pair<std::function<bool()>, std::vector<Matcher<std::string>>> cases[] = {
        {[] { return IsFeatureEnabled("x"); },
         {"You have asked for the state of a feature that was never registered: x"}},
        {[] { return WouldFeatureBeEnabled(nullptr); }, {"You must provide a non-NULL BetaFeature ID", _}},
        {[] { return IsAvailableForUserEnablement(nullptr); },
         {"You must provide a non-empty BetaFeature ID", HasSubstr("() that was never registered.")}},
        {[] { return SetFeatureFlagOverride("x", kFeatureFlagOverrideOn); },
         {"You have asked to override a feature that was never registered: x"}},
        {[] { return RequiresRestartWhenChanged("x"); }, {}},
        {IsEntitlementSetToInternalFeaturesAllowed, {StartsWith("UserID has not been registered")}},
        {[] { return IsFeatureEnabled("internal"); }, {StartsWith("internal BetaFeature disabled. UserID has not")}},
        {[] { return IsFeatureEnabled("odd"); }, {_, "unknown FeatureStage in IsFeatureEnabled()"}},
        {[] { return IsAvailableForUserEnablement("odd"); }, {StartsWith("unknown FeatureStage for odd")}},
    };
    // Each case must answer no and raise exactly the listed assertions in that order; an empty
    // list means that it stays silent.
    for (const auto& [ask, messages] : cases) {
        EXPECT_FALSE(ask());
        EXPECT_THAT(TakeAssertions(), ElementsAreArray(messages));
    }
    // The refused override must not have left a developer key behind.
    EXPECT_EQ(qelcore::debug::DebugDatabase::Instance().GetEntry(GetDebugDatabaseOverrideKey("x")), "");
}

TEST_F(Features, AUserIDIsInternalByItsEnding) {
    kInternalUserDomainSuffix.Set("@firm.invalid");
    kInternalTestUserAddress.Set("");
    // Case is ignored, but the whole suffix has to stand at the end, including the @ sign. The
    // dotless ı must not pass for an i, and \xFF, which is not valid UTF-8, simply counts as
    // external.
    const std::pair<const char*, FeatureEntitlement> cases[] = {
        {"ann@FIRM.invalid", kInternalUser},
        {"ann@firm.invalid.example", kExternalUser},
        {"ann@fırm.invalid", kExternalUser},
        {"firm.invalid", kExternalUser},
        {"\xFF", kExternalUser},
        {"", kExternalUser},
    };
    for (const auto& [id, entitlement] : cases) {
        EXPECT_EQ(GetFeatureEntitlementForUserID(id), entitlement) << id;
    }
    // One whole address can be named as internal as well, and its case is ignored too.
    kInternalTestUserAddress.Set("qa@mail.invalid");
    EXPECT_EQ(GetFeatureEntitlementForUserID("QA@mail.invalid"), kInternalUser);
    // Judging a user ID does not set the entitlement.
    EXPECT_FALSE(HasEntitlementBeenSet());
}

TEST_F(Features, AHostWithItsOwnDomainCanMakeTheUserInternal) {
    kInternalUserDomainSuffix.Set("@firm.invalid");
    SetEntitlementForFeatures(kInternalUser);
    EXPECT_TRUE(IsEntitlementSetToInternalFeaturesAllowed());
}

TEST_F(Features, OnlyASimulationTurnsAnInternalUserExternal) {
    SetEntitlementForFeatures(kInternalUser);
    SetEntitlementForFeatures(kExternalUser);
    // Like the switch back to external, the unknown value 2 asserts and leaves the user internal.
    SetEntitlementForFeatures(FeatureEntitlement(2));
    EXPECT_THAT(TakeAssertions(),
                ElementsAre("It is not allowed to switch back to external Orvik id", "Unknown feature entitlement"));
    EXPECT_TRUE(IsEntitlementSetToInternalFeaturesAllowed());
    EXPECT_EQ(GetFeatureEntitlementForUserID(""), kInternalUser);
    EXPECT_TRUE(qelcore::utility::exceptions::GetShouldCrashOnMachineException());

    // While the simulation is on, the same switch is accepted without an assertion, as TearDown
    // confirms.
    SetDeveloperKey(kSimulateExternalUserKey, "true");
    SetEntitlementForFeatures(kExternalUser);
    // Cleared before the check, to show that the entitlement itself has changed and is not merely
    // hidden by the key.
    SetDeveloperKey(kSimulateExternalUserKey, "");
    EXPECT_FALSE(IsEntitlementSetToInternalFeaturesAllowed());
}

TEST_F(Features, AnEntitlementThatComesTooLateAsksForARelaunch) {
    Declare("restart", kInternal, kEnabledByDefault, kRequireRestart);
    SetEntitlementForFeatures(kExternalUser);
    const Application application;
    // This question latches the answer while the user is still external.
    EXPECT_FALSE(IsFeatureEnabled("restart"));

    // Only the second of these calls changes anything, so only one assertion is expected.
    SetEntitlementForFeatures(kExternalUser);
    SetEntitlementForFeatures(kInternalUser);
    SetEntitlementForFeatures(kInternalUser);
    EXPECT_THAT(TakeAssertions(), ElementsAre(StartsWith("*** Quit and re-launch")));
    EXPECT_TRUE(IsEntitlementSetToInternalFeaturesAllowed());
    // The entitlement did change, but the latched answer stands until the next launch.
    EXPECT_FALSE(IsFeatureEnabled("restart"));
}

TEST_F(Features, StartUpTracesEachFeatureForAnInternalUser) {
    Declare("test.b", kOff);
    Declare("test.a", kInternal);
    // Created before the application, because the report is written while that starts. Level and
    // category are those that Initializer.cpp traces with.
    const qeltest::TraceRecorder trace("BetaFeature", 6);
    SetEntitlementForFeatures(kInternalUser);
    const Application application;
    // Matched in two pieces, since features that the library declares itself may be listed in
    // between. The map's order puts test.a before test.b.
    EXPECT_THAT(trace.Text(), AllOf(StartsWith("BetaFeature system considers the Orvik ID to be INTERNAL\n"),
                                    HasSubstr("BetaFeature feature ID 'test.a' at stage kInternal is ENABLED\n"
                                              "BetaFeature feature ID 'test.b' at stage kOff is disabled\n")));
}

TEST_F(Features, AHeadlessApplicationHasAnExternalUser) {
    Declare("test.a", kReleased);
    const qeltest::TraceRecorder trace("BetaFeature", 6);
    qelcore::config::kHeadless.Set("true");
    const Application application;
    // This test never sets an entitlement; start-up did it for the headless application.
    EXPECT_TRUE(HasEntitlementBeenSet());
    // Compared as a whole, to show that features are not listed for an external user.
    EXPECT_EQ(trace.Text(), "BetaFeature system considers the Orvik ID to be EXTERNAL\n");
}

// Uses no fixture and no recorder, since what counts here is the text that reaches standard error.
TEST(FeatureEntitlementDeathTest, AssertionsAreShownOnlyToStaffInFrontOfABetaPrimeBuild) {
    // The last column is a regular expression for standard error; "^$" requires that nothing is
    // written.
    const struct {
        FeatureEntitlement mUser;
        const char* mBetaPrime;
        const char* mHeadless;
        const char* mStandardError;
    } rows[] = {
        {kInternalUser, "true", "false", "Unknown feature entitlement"},
        {kExternalUser, "true", "false", "^$"},
        {kInternalUser, "false", "false", "^$"},
        {kInternalUser, "true", "true", "^$"},
    };
    for (const auto& row : rows) {
        // EXPECT_EXIT runs this in a child process, so the settings and the entitlement of one row
        // do not reach the next. The exit code 0 also shows that the assertion did not end the
        // process.
        const auto run = [&] {
            kBetaPrime.Set(row.mBetaPrime);
            qelcore::config::kHeadless.Set(row.mHeadless);
            SetEntitlementForFeatures(row.mUser);
            // An unknown value on purpose, as a simple way to raise an assertion.
            SetEntitlementForFeatures(FeatureEntitlement(2));
            std::exit(0);
        };
        EXPECT_EXIT(run(), ExitedWithCode(0), row.mStandardError);
    }
}

} // namespace
} // namespace qelappsupport::feature

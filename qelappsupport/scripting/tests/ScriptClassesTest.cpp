/*
 * Tests the script classes as a script meets them: where their names live, what logged events
 * carry, how feature overrides, up time and spell checking answer, and whether odd arguments bring
 * down the host. C++ first prepares the host side, for example with a recording analytics host,
 * registered features or a folder setting. Run() then executes JavaScript that does its own
 * checks, and some tests look at recorded events or trace text afterwards. A piece is a function
 * of its own, so a value for a later piece goes on globalThis, while host settings carry over.
 */
#include <qelappsupport/analytics/AppLaunchMetrics.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/scripting/tests/ScriptTest.h>
#include <qelappsupport/utility/progress/model/ProgressCategoryContainer.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/string/Spellcheck.h>
#include <tests/support/Files.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <gmock/gmock.h>

namespace qelappsupport::scripting {
namespace {

TEST_F(ScriptTest, EveryClassIsInItsNamespace) {
    // Object.keys lists enumerable names, so ZRMEvent and the event classes can be reached by name
    // without being listed. The assignments raise a TypeError because Run() puts the piece in
    // strict mode; in sloppy mode a write to a read-only property is silently ignored.
    Run(R"js(
        expect(Object.keys(qelappsupport).sort(), ['BetaFeature', 'ProgressCategory', 'ProgressCategoryContainer', 'ProgressItem', 'Spellcheck']);
        expect([Spellcheck === qelappsupport.Spellcheck, ZRMEvent === zRMEvent.ZRMEvent], [true, true]);
        expect(Object.keys(zRMEvent), []);

        const events = [ProgressItem, ProgressCategoryContainer].flatMap(Object.entries).filter(([key]) => key.startsWith('EVENT_'));
        expect(events.length, 7);
        for (const [, name] of events) expect([typeof globalThis[name], globalThis[name] === qelappsupport[name]], ['function', true]);

        expectError(() => { ProgressItem.PROGRESS_STATE_PAUSED = 7 }, /TypeError/);
        expectError(() => { BetaFeature.isEntitlementSetToInternalFeaturesAllowed = true }, /TypeError/);)js");
}

TEST_F(ScriptTest, LogsAnEventWithItsPrivateValuesHashed) {
    // Has to exist before the script logs, so that it can record the events.
    qeltest::AnalyticsHost host;
    Run(R"js(
        expectError(() => new ZRMEvent('SCRIPT', 'Panel', 'click', 'Button'), /^Error: .*[sS]ubtype/);
        expect(ZRMEvent.UGC_PII_OBFUSCATED, 'UGC_PII_Obfuscated');

        const event = new ZRMEvent('SCRIPT', 'Panel', 'click', 'button');
        expectError(() => event.addZRMData('Content', 'key', 'value'), /^Error: .*SnakeCase/);
        const empty = new ZRMEvent('SCRIPT', 'Panel', 'click', 'empty');
        expect([
            event.addValue('my film', ZRMEvent.UGC_PII_OBFUSCATED),
            event.addZRMData('content', 'plain', 'größe'),
            event.addZRMData('content', 'chosen', 'open', ZRMEvent.NOT_OBFUSCATED),
            event.addZRMData('content', 'misspelt', 'my film', 'not_obfuscated'),
            event.addZRMData('content', 'blank', 'my film', ''),
            event.addZRMDataNone('content', 'type'),
            event.log(), event.log(), empty.addValueNone(), empty.log(),
        ], Array(10).fill(true));)js");

    // One object is logged twice and the other once, which makes three events.
    const auto events = host.Events().WaitFor("SCRIPT|Panel|click|", 3);
    // A fatal check, since the lines below index into the list.
    ASSERT_EQ(events.size(), 3u);
    // The second logging of the same object, which shows that log() leaves its data in place for
    // another call.
    const qeltest::LoggedEvent& event = events[1];
    EXPECT_EQ(event.mPath, "SCRIPT|Panel|click|button");
    EXPECT_EQ(event.Field("content.plain"), "größe");
    EXPECT_EQ(event.Field("content.chosen"), "open");
    EXPECT_EQ(event.Field("content.type"), "no-value");
    for (const char* key : {"event.value", "content.misspelt", "content.blank"}) {
        EXPECT_THAT(event.Field(key), testing::MatchesRegex("[0-9A-F]{64}")) << key;
    }
    EXPECT_EQ(events[2].Field("event.value"), "no-value");
}

TEST_F(ScriptTest, AnOverrideFlipsOnlyAFeatureThatNeedsNoRestart) {
    using namespace feature;
    // The first pair is written out to fix the element type of the list, so the second can be
    // given in bare braces.
    for (const auto& [id, changes] :
         {std::pair("now", EnablementChanges::kTakeEffectImmediately), {"later", EnablementChanges::kRequireRestart}}) {
        // The object ends with this statement, yet the script finds both features by id, so the
        // constructor is what registers them.
        BetaFeature(id, FeatureStage::kPublicBeta, "Name", "Text", id, VisibilityInAllClientApps::kHidden, changes,
                    DefaultEnablement::kDisabledByDefault);
    }
    qelcore::config::kBetaPrime.Set("true");
    SetEntitlementForFeatures(FeatureEntitlement::kInternalUser);
    const qelcore::config::Application application;
    // Setting an override succeeds for both features, but 'later' keeps answering false, as its
    // change needs a restart. 'now' follows each override at once, and DEFAULT takes it back to
    // disabled. An unknown id gives false.
    Run(R"js(
        const ids = ['now', 'later'];
        for (const [override, enabled] of [['OFF', false], ['ON', true], ['DEFAULT', false]]) {
            expect(ids.map(id => BetaFeature.setFeatureFlagOverride(id, BetaFeature['FEATURE_FLAG_OVERRIDE_' + override])), [true, true]);
            expect(ids.map(id => BetaFeature.isFeatureEnabled(id)), [enabled, false]);
        }
        expect(BetaFeature.setFeatureFlagOverride('unknown', 1), false);
        expect(BetaFeature.isEntitlementSetToInternalFeaturesAllowed, true);)js");
}

TEST_F(ScriptTest, TellsTheUpTime) {
    // Made before the script asks, so that the message of that query is caught.
    const qeltest::TraceRecorder trace("StartupTime");
    // The script's reading must lie between this one and another taken after the first piece has
    // ended. Both bounds are inclusive, because the readings can fall in the same millisecond.
    const std::uint64_t before = analytics::GetProcessUpTimeMS();
    Run("globalThis.upTime = AppLaunchMetrics.getProcessUpTime();");
    Run("expect(upTime >= " + std::to_string(before) +
        " && upTime <= " + std::to_string(analytics::GetProcessUpTimeMS()) + ", true);");
    EXPECT_THAT(trace.Text(), testing::HasSubstr("GetProcessUpTime() queried"));
}

TEST_F(ScriptTest, ChecksSpellingWithRangesThatSliceTheText) {
    // Ranges count UTF-16 units, as slice does. The emoji takes two, so 'speling' starts at 18; in
    // UTF-8 bytes it would start at 24. The text has 44 units, so an end of 45 is one too many,
    // and 2 ** 32 + 25 would pass for 25 if cut to 32 bits. Bad ranges give no candidates and no
    // error. addWord returns false here, yet 'zorblat' is no longer reported afterwards.
    Run(R"js(
        const text = '😀 Grüßli, it’s a speling test of 42 zorblat';
        const mistakes = async () => (await Spellcheck.checkSpelling(text, 'en')).map(r => text.slice(r.start, r.end));
        expect(Spellcheck.spellcheckSupported(), true);
        expect(await mistakes(), ['Grüßli', 'speling', 'zorblat']);

        const [, range] = await Spellcheck.checkSpelling(text, 'en');
        expect(range, {start: 18, end: 25});
        expect(Spellcheck.getCandidates(text, range, 'en').includes('spelling'), true);
        for (const bad of [{start: 25, end: 18}, {start: -1, end: 25}, {start: 37, end: 45}, {start: 18, end: 2 ** 32 + 25}, {start: 18}, {end: 25}]) {
            expect(Spellcheck.getCandidates(text, bad, 'en'), []);
        }

        expect(Spellcheck.addWord('zorblat', 'en'), false);
        expect(await mistakes(), ['Grüßli', 'speling']);)js");

    const qeltest::TempDir noDictionaries;
    // Points the spell checker at an empty folder. The script context stays the same, so the next
    // piece also shows that the change takes effect without a new one.
    qelcore::string::spellcheck::kSpellingFolder.Set(noDictionaries.Path().native());
    // Without dictionaries the answers are false or empty lists, even for a word that was reported
    // before.
    Run(R"js(
        expect([Spellcheck.spellcheckSupported(), Spellcheck.addWord('speling', 'en')], [false, false]);
        expect(await Spellcheck.checkSpelling('speling', 'en'), []);
        expect(Spellcheck.getCandidates('speling', {start: 0, end: 7}, 'en'), []);)js");
}

// Finds the members by walking the classes, so that a new one is covered too.
TEST_F(ScriptTest, NoArgumentCrashesTheHost) {
    const qeltest::AnalyticsHost host;
    // Arguments of a wrong class raise host assertions, and the walk below passes a great many of
    // them.
    const qelcore::debug::ScDisableAsserts quiet;
    // Gives the script a real item, so that members are also called on an object that is bound.
    utility::ProgressCategoryContainer::GetInstance()
        ->GetOrCreateProgressCategory("jobs", "")
        ->CreateProgressItem("Job");
    // The 23 values make 94 argument lists: two fixed ones and four for each value. Getters and
    // methods are taken from the class, its prototype and the prototype above, then called both on
    // wrong receivers and on a fitting one. Whatever is thrown must be an Error. The 15 classes
    // are the five enumerable ones, the seven event classes and the three named here, so a new
    // class in qelappsupport changes that number.
    Run(R"js(
        const category = container.getOrCreateProgressCategory('jobs', ''), [item] = category.getProgressItems();
        const objects = [container, category, item, item.referenceId, new ZRMEvent('ab', 'cd', 'ef', 'gh')];
        const cyclic = {};
        cyclic.start = cyclic.end = cyclic;
        const values = [undefined, null, true, 1, -1e300, NaN, 2n, Symbol(), '', 'ab', 'a\0\ud800', 'é'.repeat(1000),
                        new Array(2 ** 32 - 1), cyclic, {start: 1, end: 1e9}, () => {},
                        new Proxy({}, {get() { throw new Error('trap') }}), ...objects, new ProgressItem()];
        const argumentLists = [[], Array(1000).fill('ab'), ...values.flatMap(value => [
            [value], ['ab', value, 'ab'], ['ab', 'ab', value, value], [value, value, value, value]])];

        let results = 0, errors = 0;
        const attempt = action => {
            try { action(); ++results } catch (error) { expect(error instanceof Error, true); ++errors }
        };
        const classes = [ZRMEvent, AppLaunchMetrics, item.referenceId.constructor, ...Object.getOwnPropertyNames(qelappsupport).map(name => qelappsupport[name])];
        for (const Class of classes) {
            argumentLists.forEach(list => attempt(() => new Class(...list)));
            const receiver = objects.find(object => object instanceof Class) ?? new Class();
            for (const owner of [Class, Class.prototype, Object.getPrototypeOf(Class.prototype)]) {
                for (const {get, value} of Object.values(Object.getOwnPropertyDescriptors(owner))) {
                    const member = get ?? value;
                    if (typeof member != 'function') continue;
                    values.forEach(other => attempt(() => member.call(other, other)));
                    argumentLists.forEach(list => attempt(() => member.apply(receiver, list)));
                }
            }
        }
        expect([classes.length, results > 1000, errors > 1000], [15, true, true]);)js");
    // Calls such as checkSpelling finish after the piece has ended. Waiting lets them do so while
    // the context, the analytics host and the silenced assertions are still there.
    EXPECT_TRUE(qeltest::PumpUntil([this] { return !mContext.HasPendingWork(); }));
}

} // namespace
} // namespace qelappsupport::scripting

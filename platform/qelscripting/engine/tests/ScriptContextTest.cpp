/*
 * Runs real scripts against a small native class, Bell, and compares what they print, line by
 * line, with what is expected. Ring posts a message to the station on which every Bell listens; a
 * subscribed Bell turns it into a RingEvent for its script handlers. Tests of whole runs use
 * RunScript, which stops at the first uncaught error, while those that need a context to go on or
 * to die at a chosen moment hold a ScriptContext and pump the main thread themselves. Bell's
 * static hook and counter are shared by all tests, so a test that calls the hook sets it first.
 */
#include <qelscripting/engine/ScriptContext.h>

#include <qelcore/config/Exception.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/Shutdown.h>
#include <qelscripting/Events.h>
#include <qelscripting/NativePromise.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <optional>

namespace qelscripting {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr char kStation[] = "bell";

struct RingMessage : qelcore::messaging::MessageImpl<RingMessage> {
    int mCount = 0;
};

// The message is only posted. Handlers hear of it when the main thread's queue is next worked off,
// not during this call.
void Ring(int inCount) {
    RingMessage message;
    message.mCount = inCount;
    qelcore::messaging::PostMessageToUIThread(kStation, message);
}

// The script reads count from the message behind the event. An event that the script makes with
// new has no message, so reading its count throws.
struct RingEvent : utility::KestrowMessageEventObject<RingEvent, &RingMessage::mCount> {
    static constexpr std::string_view kClassName = "RingEvent";
    static constexpr std::string_view kDocumentation = "";
    static constexpr std::string_view kNamespace = "test";
    static constexpr std::array kPropertyNames{"count"};
};

// A class such as a host might write.
struct Bell : ScriptObjectMessageRouter {
    static constexpr std::string_view kClassName = "Bell";
    static constexpr std::string_view kDocumentation = "";
    // Objects constructed and not yet destroyed, which shows when the garbage collector has let go
    // of a Bell.
    static inline std::atomic<int> sLiving = 0;
    // Looked up at each call of test.Bell.hook, so a test can choose what the script triggers,
    // such as the end of its own context.
    static inline std::function<void()> sHook;

    static void DefineScriptObject(definition::ScriptObjectDefinition<Bell>& ioClass) {
        ioClass.SetNamespace("test");
        ioClass.RegisterMethod(
            "ring", [](Bell&, int inCount) { Ring(inCount); }, {"count"}, "");
        ioClass.RegisterClassMethod("echo", Echo, {"text"}, "");
        // Reading "key" may run a getter of the script, so this nests script code inside a native
        // call.
        ioClass.RegisterClassMethod(
            "read", [](const PropList& inList) { return inList.GetValue("key"); }, {""}, "");
        ioClass.RegisterClassMethod(
            "hook", [] { sHook(); }, {}, "");
        RegisterMessagingMethods(ioClass, {RegisterMessagingConstant<RingEvent>(ioClass, "EVENT_RING")});
    }

    // Resolves from an executor's thread, so an await in the script depends on the result finding
    // its way back to the main thread.
    static NativePromiseP Echo(ContextHdl inContextHdl, const std::optional<qelcore::UTF16String>& inText) {
        const auto promise = std::make_shared<NativePromise>(inContextHdl);
        qelcore::threads::GetCPUBoundExecutor()->Post([=] { promise->Resolve(inText.value_or(u"nothing")); });
        return promise;
    }

    Bell() { ++sLiving; }
    ~Bell() override { --sLiving; }
    qelcore::messaging::StationID GetListeningStationID() const override { return kStation; }
};

const factory::ScriptObjectDefinitionRegistrar<RingEvent, Bell> kRegistrar;

class ScriptContextTest : public testing::Test {
protected:
    // Errors are marked with "! ".
    ScriptOutput Output() {
        return {[this](const std::string& inLine) { mLines.push_back(inLine); },
                [this](const std::string& inLine) { mLines.push_back("! " + inLine); }};
    }

    // Leaves the list empty, so each check sees only the lines since the one before.
    Lines TakeLines() { return std::exchange(mLines, {}); }

    struct Case {
        const char* mSource;
        Lines mLines;
    };

    void ExpectRuns(const std::vector<Case>& inCases) {
        for (const auto& [source, lines] : inCases) {
            // Whether the run should fail follows from the expected lines: an error ends a run, so
            // it can only be the last line. The test for empty comes first because back() needs an
            // element.
            const bool shouldFail = !lines.empty() && lines.back().starts_with('!');
            EXPECT_EQ(RunScript(source, "a.js", Output()), !shouldFail) << source;
            EXPECT_EQ(TakeLines(), lines) << source;
        }
    }

private:
    Lines mLines;
};

// Some expectations have a reason that is easy to miss. The first line starts with a space because
// the empty string is an argument too and is followed by a separator. The order 1, 2, timer 3 is
// that of direct code, promise callbacks, then timers. The 12 is a length in bytes, 1 + 1 + 2 for
// the text with its zero, 1 for the space and 7 for "nothing"; without it the string would end at
// the zero. Infinity, NaN and -1 are all accepted as delays.
TEST_F(ScriptContextTest, RunsUntilTimersAndPromisesAreDone) {
    ExpectRuns({
        {"", {}},
        {"console.log('', 'é😀', 1.5, null, [1, {a: 'b'}], {c: 2}, Symbol('s'), new Error('e'))",
         {R"( é😀 1.5 null [1,{"a":"b"}] {"c":2} Symbol(s) Error: e)"}},
        {"console.log(Object.assign(Object.create(null), {a: 1}), [Symbol()])", {R"({"a":1} [null])"}},
        {"setTimeout(console.log, 0, 'timer', 3); Promise.resolve(2).then(console.log); console.log(1)",
         {"1", "2", "timer 3"}},
        {"setTimeout(async () => console.log(await test.Bell.echo('a\\0é'), await test.Bell.echo()), NaN)",
         {std::string("a\0é nothing", 12)}},
        {"clearTimeout(setTimeout(console.log, Infinity, 'no')); setTimeout(console.log, -1, 'yes'); clearTimeout()",
         {"yes"}},
        {"const p = Promise.reject(1); console.log('a'); p.catch(() => console.log('handled'))", {"a", "handled"}},
    });
}

// The column is that of the parenthesis after Error: 16 in "throw new Error(" and 21 in
// "Promise.reject(Error(". A syntax error prevents the whole script, so 1 is not logged. A thrown
// text carries no place, which leaves only the script's name. 'late' never appears, in one case
// because the first error ends the run, in the other because converting the delay throws before a
// timer is stored. The Proxy throws even while it is being described, so the fallback text is
// used.
TEST_F(ScriptContextTest, StopsAtAnUncaughtErrorAndNamesItsPlace) {
    ExpectRuns({
        {"\nthrow new Error('oops')", {"! a.js:2:16: Uncaught Error: oops"}},
        {"console.log(1);\n\nlet a = }", {"! a.js:3: Uncaught SyntaxError: Unexpected token '}'"}},
        {"setTimeout(() => { throw 'text' }); setTimeout(console.log, 0, 'late')", {"! a.js: Uncaught text"}},
        {"test.Bell.echo().then(() =>\nPromise.reject(Error('no')))", {"! a.js:2:21: Uncaught (in promise) Error: no"}},
        {"throw new Proxy({}, {get() { throw 1 }})", {"! a.js: Uncaught [object Object]"}},
        {"setTimeout(console.log, {valueOf() { throw 'delay' }}, 'late')", {"! a.js: Uncaught delay"}},
    });
}

TEST_F(ScriptContextTest, BadCallsAndNativeExceptionsAreTheEnginesOwnErrors) {
    // A C++ exception that leaves a native method must reach the script as an Error that it can
    // catch.
    Bell::sHook = [] { throw std::logic_error("native"); };
    // The script catches each error itself, so the run as a whole succeeds. 2 ** 31 is 2147483648,
    // one more than a 32-bit int holds, while -(2 ** 31) just fits, and the Symbol after it is
    // ignored because ring takes one argument. The getter of endless calls read on the same
    // object, so script and native code nest until the stack is full.
    ASSERT_TRUE(RunScript(R"js(
        const bell = new test.Bell();
        const ballast = Array(5000); // Fills the stack in few calls.
        const endless = {get key() { return test.Bell.read(endless, ...ballast) }};
        for (const call of [
            () => bell.ring(), () => bell.ring('1'), () => bell.ring(1.5), () => bell.ring(2 ** 31),
            () => bell.ring(-(2 ** 31), Symbol()), () => bell.ring.call(new RingEvent(), 1), () => test.Bell(),
            () => new RingEvent().count, () => test.Bell.echo(null), test.Bell.hook,
            () => test.Bell.read({get key() { throw new URIError('getter') }}), () => test.Bell.read(endless),
        ]) {
            try { console.log(call()) } catch (error) { console.log(error) }
        })js",
                          "a.js", Output()));
    // One line for each call, in the order of the array. The fifth is the call that succeeds, and
    // ring returns nothing.
    EXPECT_EQ(TakeLines(), (Lines{
                               "TypeError: ring: argument 1 (count) is missing",
                               "TypeError: ring: argument 1 (count) must be a number",
                               "TypeError: ring: argument 1 (count) must be an integer within range",
                               "TypeError: ring: argument 1 (count) must be an integer within range",
                               "undefined",
                               "TypeError: ring: this is not a Bell",
                               "TypeError: A class must be called with new",
                               "Error: This RingEvent is not bound to anything",
                               "TypeError: echo: argument 1 (text) must be a string",
                               "Error: native",
                               "URIError: getter",
                               "RangeError: Maximum call stack size exceeded.",
                           }));
}

// The listener on deaf stays silent because that Bell never subscribed, and the one for OtherEvent
// because the names differ. Adding first twice, or subscribing twice, still gives one call per
// event. In the second event, first removes last, which is then skipped although the dispatch had
// already begun. A kept context is used because RunScript would stop at the first throw.
TEST_F(ScriptContextTest, HandlersHearSubscribedEventsOnceAndInOrder) {
    const qeltest::AssertionRecorder assertions;
    ScriptContext context(Output());
    context.Evaluate(R"js(
        const bell = new test.Bell(), deaf = new test.Bell(), name = test.Bell.EVENT_RING;
        const first = event => { console.log('first', event.count); if (event.count == 2) bell.removeEventListener(name, last) };
        function last(event) { console.log('last', this === bell, event instanceof RingEvent) }
        deaf.addEventListener(name, first);
        bell.addEventListener('OtherEvent', first);
        for (const handler of [first, first, event => { throw event.count }, last]) bell.addEventListener(name, handler);
        console.log(bell.subscribeToEvent(name), bell.subscribeToEvent(name), bell.subscribeToEvent('OtherEvent'));
        bell.ring(1);
        bell.ring(2);)js",
                     "a.js");
    // Both rings are still in the queue when Evaluate returns, so the handlers run only here.
    qeltest::PumpMainThread();

    EXPECT_EQ(TakeLines(), (Lines{"true true false", "first 1", "! a.js: Uncaught 1", "last true true", "first 2",
                                  "! a.js: Uncaught 2"}));
    // The refused subscription to OtherEvent, which returned false, is also the only one that
    // asserts.
    EXPECT_EQ(assertions.Messages(), Lines{"ScriptObjectMessageRouter: Unable to find eventKey"});
}

// The 100 objects are unreachable from the script once the loop ends, so only their listeners keep
// them. Each handler removes itself when called, which gives its object up to the collector.
TEST_F(ScriptContextTest, TheCollectorTakesAnObjectOnlyOnceItHasNoListener) {
    ScriptContext context(Output());
    context.Evaluate(R"js(
        let heard = 0;
        for (let i = 0; i < 100; ++i) {
            const bell = new test.Bell();
            bell.subscribeToEvent('RingEvent');
            bell.addEventListener('RingEvent', function once() { ++heard; this.removeEventListener('RingEvent', once) });
        })js",
                     "a.js");
    // The collector may keep a few objects whose addresses happen to be on the stack.
    const auto collectDownTo = [&](int inLiving) {
        // Each attempt adds 50 objects without listeners and 50 buffers of 1 MiB, as garbage that
        // urges the collector to run.
        return qeltest::WaitUntil([&] {
            context.Evaluate("for (let i = 0; i < 50; ++i) { new test.Bell(); new ArrayBuffer(1 << 20) }", "litter.js");
            return Bell::sLiving <= inLiving;
        });
    };
    // One attempt brings the count to 150 if nothing is collected. 149 or fewer therefore proves
    // that the collector has run, and the 100 events heard below prove that it spared every object
    // with a listener.
    ASSERT_TRUE(collectDownTo(149));
    Ring(1);
    qeltest::PumpMainThread();
    context.Evaluate("console.log(heard)", "a.js");
    EXPECT_EQ(TakeLines(), Lines{"100"});
    // As long as all of the first 100 live, the count cannot fall below 100. Reaching 99 shows
    // that at least one was freed after its listener had gone.
    EXPECT_TRUE(collectDownTo(99));
}

TEST_F(ScriptContextTest, ADestroyedContextLeavesNothingBehind) {
    qeltest::ManualClock clock;
    // The context ends in three ways: from native code after the script, in the middle of the
    // script, and inside an event handler. Each time an event, a promise and a timer are still
    // outstanding.
    for (const char* ending :
         {"", "test.Bell.hook(); console.log('silenced')", "bell.addEventListener('RingEvent', test.Bell.hook)"}) {
        std::optional<ScriptContext> context(Output());
        Bell::sHook = [&] { context.reset(); };
        const auto promise = std::make_shared<NativePromise>(context->GetContextHdl());
        context->SetGlobal("promise", promise);
        context->Evaluate(std::string(R"js(
            const bell = new test.Bell();
            bell.subscribeToEvent('RingEvent');
            bell.addEventListener('RingEvent', () => setTimeout(console.log, 0, 'event'));
            bell.ring(1);
            promise.then(() => console.log('promise', bell));
            setTimeout(console.log, 1000, 'timer', bell);)js") +
                              ending,
                          "a.js");
        promise->Resolve(true);
        // Only the empty ending leaves the context alive here. It is destroyed after the promise
        // was resolved, so that a result is already on its way.
        if (*ending == '\0') {
            context.reset();
        }
        // Makes the timer of 1000 ms due, so the silence checked below means that it was dropped
        // and not that it was early.
        clock.Advance(1s);
        qeltest::PumpMainThread();

        EXPECT_FALSE(context) << ending;
        EXPECT_EQ(TakeLines(), Lines()) << ending;
        EXPECT_EQ(Bell::sLiving, 0) << ending;
        // Only the local pointer is left, so the script's global and the callback waiting for the
        // promise have both let go of it.
        EXPECT_EQ(promise.use_count(), 1) << ending;
        Ring(2);
        EXPECT_EQ(qelcore::threads::DrainMainThreadQueue(), 0u) << "The station still has a listener: " << ending;
    }
}

TEST_F(ScriptContextTest, ATimerWaitsForItsDelay) {
    qeltest::ManualClock clock;
    ScriptContext context(Output());
    context.Evaluate("setTimeout(console.log, 1500, 'due')", "a.js");
    // The clock moves exactly to the next timer and returns the distance, which checks the delay
    // without waiting for it.
    EXPECT_EQ(clock.AdvanceToNextTimer(), 1500ms);
    qeltest::PumpMainThread();
    EXPECT_EQ(TakeLines(), Lines{"due"});
}

TEST_F(ScriptContextTest, ARunGivesUpAfterShutdown) {
    // The script itself stops the executors, while its timer of 1e9 ms, more than eleven days, is
    // still pending. Nothing can fire it any more, so RunScript has to notice this and give up.
    Bell::sHook = qelcore::threads::StopExecutors;
    ExpectRuns({{"setTimeout(() => {}, 1e9); test.Bell.hook()",
                 {"! a.js: The application shut down before the script had finished"}}});
}

TEST_F(ScriptContextTest, RefusesAnotherThread) {
    const qeltest::AssertionRecorder assertions;
    // The exception is thrown on the other thread, and get() throws it again here, where it can be
    // checked.
    EXPECT_THROW(std::async(std::launch::async, [] { ScriptContext context; }).get(), qelcore::config::qel_exception);
}

} // namespace
} // namespace qelscripting

// A process has one life, so each of these cases needs a process of its own.

#include <qelcore/config/Application.h>

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/config/ProcessNotifications.h>
#include <qelcore/threads/Executor.h>
#include <tests/support/Wait.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>

namespace qelcore::config {
namespace {

using appstatemanager::AppState;
using appstatemanager::AppStateListener;
using testing::HasSubstr;
using testing::ThrowsMessage;
using testing::UnorderedElementsAre;

// Keeps a diary of the process's life: "begin", "end", each state's number, and for an initializer its name with "?"
// before it when it prepares, "+" when it initializes and "-" when it terminates.
class ApplicationTest : public testing::Test {
protected:
    // Takes no lock, so two threads must not write at the same time. The tests keep to this by
    // noting from within the transitions or from work that a transition waits for.
    void Note(std::string_view inEntry) { mDiary += (mDiary.empty() ? "" : " ") + std::string(inEntry); }

    // Takes any arguments, so the same helper serves as a prepare function, as completion work and
    // as an error handler.
    auto Noting(std::string inEntry) {
        return [this, inEntry](const auto&...) { Note(inEntry); };
    }

    std::string TakeDiary() { return std::exchange(mDiary, {}); }

    // Registers the initializer, with its init and terminate functions noted.
    void Register(Initializer inInitializer) {
        const std::string name(inInitializer.mName);
        // The capture copies the given function before the assignment replaces it. An initializer
        // without one succeeds, as it would without the wrapper.
        inInitializer.mInit = [this, name, init = inInitializer.mInit] {
            Note("+" + name);
            return !init || init();
        };
        inInitializer.mTerminate = [this, name, terminate = inInitializer.mTerminate] {
            Note("-" + name);
            if (terminate) {
                terminate();
            }
        };
        // The registration stays in the registry when this local goes. It refers to the fixture,
        // which must outlive the run.
        InitializerRegistrar registrar(std::move(inInitializer));
    }

private:
    // Declared before the two observers that write to it, so it is destroyed after them.
    std::string mDiary;
    ProcessBeginEndNotificationRegistrar mProcess{[this](const Parameters&) { Note("begin"); },
                                                  [this](const Parameters&) { Note("end"); }};
    AppStateListener mStates{[this](AppState inState) { Note(std::to_string(static_cast<int>(inState))); }};
};

// Registered with dependents first, so the diary shows the sorting. "tests" does not ask to wait
// for the event loop itself but inherits that from the self-test initializer, and so initializes
// between states 2 and 3.
TEST_F(ApplicationTest, GoesThroughAWholeLifeInOrder) {
    Register({.mName = "tests", .mDependencies = {kSelfTestInitializer, "top"}, .mPrepare = Noting("?tests")});
    Register({.mName = "top", .mDependencies = {"left", "right"}, .mPrepare = Noting("?top")});
    Register({.mName = "left", .mDependencies = {"base"}});
    // The exception must not keep "left" and "base" from terminating.
    Register({.mName = "right", .mDependencies = {"base"}, .mTerminate = [] { throw 1; }});
    Register({.mName = "base"});
    {
        Application application;
        EXPECT_EQ(TakeDiary(), "begin ?top ?tests +base +left +right +top 1");
        application.EnterEventLoop();
        // The second call adds nothing: the states have been reached and no initializer is
        // pending.
        application.EnterEventLoop();
        EXPECT_EQ(TakeDiary(), "2 +tests 3");
        // The constructor throws, so no destructor runs for this object and the life of the first
        // goes on.
        EXPECT_THROW(Application(), std::logic_error);
    }
    EXPECT_EQ(TakeDiary(), "4 5 6 7 9 -tests -top -right -left -base end");
    EXPECT_THAT(GetFailedInitializers(), testing::IsEmpty());
}

TEST_F(ApplicationTest, AFastExitSkipsTheTerminateFunctionsButReportsTheEnd) {
    Register({.mName = "a"});
    {
        Application application;
        application.EnterEventLoop();
        // Reached ahead of the exit, which must then not announce state 4 again.
        appstatemanager::SetState(AppState::kPrepareToQuit);
        application.FastExit();
        // Too late to change the kind of exit: the diary keeps state 8, and 9 and "-a" stay out.
        application.Quit();
    }
    EXPECT_EQ(TakeDiary(), "begin +a 1 2 3 4 5 6 7 8 end");
}

TEST_F(ApplicationTest, QuittingFromAListenerLetsTheStateFinishAndStartsNothingMore) {
    Register({.mName = "a"});
    Register({.mName = "late", .mWaitsForEventLoop = true});
    Application application;
    // Created after state 1, so the first state it hears is 2. It calls `Quit` in the later states
    // as well, and those calls have no effect.
    const AppStateListener quitter([&](AppState) { application.Quit(); });
    const AppStateListener witness([&](AppState inState) {
        if (inState == AppState::kEventLoopRunning) {
            Note("witnessed");
        }
    });

    application.EnterEventLoop();

    // The witness still gets state 2 although the listener before it has quit. State 3 and "late"
    // are missing because `EnterEventLoop` checks for a chosen exit before each step.
    EXPECT_EQ(TakeDiary(), "begin +a 1 2 witnessed 4 5 6 7 9 -a end");
}

TEST_F(ApplicationTest, ThreadsThatQuitTogetherQuitOnceAndTheDestructorWaitsForThem) {
    std::latch terminating(1);
    std::latch othersReturned(3);
    // Holds the exit open until the three other threads are back from `Quit`, which shows that
    // they do not wait for it.
    Register({.mName = "a", .mTerminate = [&] {
                  othersReturned.wait();
                  terminating.count_down();
              }});
    std::vector<std::jthread> quitters;
    {
        Application application;
        for (int count = 0; count < 4; ++count) {
            quitters.emplace_back([&] {
                application.Quit();
                // The thread that took the exit comes back when the three others have counted down
                // to zero. Counting further would be undefined behaviour.
                if (!othersReturned.try_wait()) {
                    othersReturned.count_down();
                }
            });
        }
        // From here on the exit is under way on another thread, so the destructor has something to
        // wait for.
        terminating.wait();
    }
    // "end" is noted after the latch opens, so finding it here shows that the destructor waited.
    EXPECT_EQ(TakeDiary(), "begin +a 1 4 5 6 7 9 -a end");
}

// `EnterEventLoop` holds the life cycle's mutex while state 2 is delivered, so the thread that
// chose the exit cannot take it yet. The destructor must leave the exit to that thread.
TEST_F(ApplicationTest, TheDestructorDoesNotOvertakeAThreadThatIsWaitingToQuit) {
    std::thread::id terminatedOn;
    Register({.mName = "a", .mTerminate = [&] { terminatedOn = std::this_thread::get_id(); }});
    std::vector<std::jthread> quitters;
    std::atomic<bool> oneReturned = false;
    {
        Application application;
        // Of two calls one returns at once, which shows that the other has chosen the exit and waits for this state.
        const AppStateListener listener([&](AppState inState) {
            if (inState == AppState::kEventLoopRunning) {
                for (int count = 0; count < 2; ++count) {
                    quitters.emplace_back([&] {
                        application.Quit();
                        oneReturned = true;
                    });
                }
                // Waiting inside the listener makes sure that the exit is chosen before state 2 is
                // over, which keeps state 3 out of the diary.
                EXPECT_TRUE(qeltest::WaitUntil([&] { return oneReturned.load(); }));
            }
        });
        application.EnterEventLoop();
    }
    EXPECT_EQ(TakeDiary(), "begin +a 1 2 4 5 6 7 9 -a end");
    // The initializer terminated on the quitting thread, not on the one that ran the destructor.
    EXPECT_NE(terminatedOn, std::this_thread::get_id());
}

TEST_F(ApplicationTest, PreTerminationWorkIsOverBeforeTheInitializersTerminate) {
    Register({.mName = "a"});
    Application application;
    const auto executor = threads::CreatePreTerminationExecutor();
    executor->Post([&] {
        // Posts empty work until the executor refuses it, which shows that the executor is being
        // stopped. The entry "work" between 7 and 9 then proves that stopping waits for work
        // already running.
        EXPECT_TRUE(qeltest::WaitUntil([&] { return !executor->Post([] {}); }));
        Note("work");
    });

    application.Quit();

    EXPECT_EQ(TakeDiary(), "begin +a 1 4 5 6 7 work 9 -a end");
}

// The waiters are called in the order they were added, and before "dependent" starts.
TEST_F(ApplicationTest, CompletionWorkRunsBeforeTheDependentsOrAtOnce) {
    Register({.mName = "dependent", .mDependencies = {"a"}});
    Register({.mName = "a"});
    ExecuteOnInitializationCompleted("a", Noting("first"), Noting("error"));
    // The exception is caught around this one call, so "second" still follows.
    ExecuteOnInitializationCompleted("a", [] { throw std::runtime_error("reported"); });
    ExecuteOnInitializationCompleted("a", Noting("second"));
    // No initializer has this name, so neither function is called.
    ExecuteOnInitializationCompleted("nobody", Noting("never"), Noting("never"));

    Application application;
    // "a" has its outcome already, so the work runs within this call.
    ExecuteOnInitializationCompleted("a", Noting("at-once"));

    EXPECT_EQ(TakeDiary(), "begin +a first second +dependent 1 at-once");
}

// Covers the four ways to fail: returning false, throwing from init, throwing from prepare, and
// depending on one that failed. The last two never reach their init function and so leave no "+"
// in the diary.
TEST_F(ApplicationTest, AFailureTakesOnlyItsDependentsWithIt) {
    Register({.mName = "refuses", .mInit = [] { return false; }});
    Register({.mName = "throws", .mInit = []() -> bool { throw std::range_error("no room"); }});
    Register({.mName = "unprepared", .mPrepare = [] { throw 1; }});
    Register({.mName = "dependent", .mDependencies = {"refuses"}});
    Register({.mName = "sound"});
    std::exception_ptr early, late;
    ExecuteOnInitializationCompleted("throws", Noting("never"), [&](const auto& inError) { early = inError; });

    Application().Quit();
    // Outcomes are kept after the application has ended, so the error arrives at once.
    ExecuteOnInitializationCompleted("dependent", Noting("never"), [&](const auto& inError) { late = inError; });

    EXPECT_EQ(TakeDiary(), "begin +refuses +throws +sound 1 4 5 6 7 9 -sound end");
    EXPECT_THAT(GetFailedInitializers(), UnorderedElementsAre("refuses", "throws", "unprepared", "dependent"));
    // Rethrowing a null pointer is undefined behaviour, so the test stops here without both
    // errors.
    ASSERT_TRUE(early && late);
    EXPECT_THROW(std::rethrow_exception(early), std::range_error);
    // The dependent gets an error of its own, which names the dependency, and not the error of the
    // dependency.
    EXPECT_THAT([&] { std::rethrow_exception(late); }, ThrowsMessage<InitializerError>(HasSubstr("\"refuses\"")));
}

TEST_F(ApplicationTest, StatusChangesReachObserversOfMatchingNames) {
    // Registered directly, without the fixture's wrapper, so the diary has no "+" or "-" entries
    // for them.
    InitializerRegistrar good({.mName = "my::good"});
    InitializerRegistrar bad({.mName = "my::bad", .mInit = [] { return false; }});
    // Contains "my::" but does not begin with it, so the pattern must not match.
    InitializerRegistrar other({.mName = "not::my::own"});
    RegisterNotificationForRegex("my::.*", [&](std::string_view inName, EInitializerStatusFlags inStatus) {
        Note(std::string(inName) + "=" + Convert(inStatus));
    });

    Application().Quit();

    // "my::bad" has no terminating entries, as only initializers that completed are terminated.
    EXPECT_EQ(TakeDiary(), "begin my::good=initializing my::good=initialized my::bad=initializing my::bad=failed "
                           "1 4 5 6 7 9 my::good=terminating my::good=terminated end");
}

TEST_F(ApplicationTest, ParametersReachTheProcessObserversWithTheirTypes) {
    Parameters seen;
    // The empty end function is skipped when the end is reported.
    ProcessBeginEndNotificationRegistrar observer([&](const Parameters& inParameters) { seen = inParameters; }, {});

    Application application({{kAppShortName, "Editor"}, {kAppMajorVersion, 3}, {kAppIsHeadless, true}});

    EXPECT_EQ(seen.Find<std::string>(kAppShortName), "Editor");
    EXPECT_EQ(seen.Find<int>(kAppMajorVersion), 3);
    // A value is found only under the type it was given with: the int 3 is not read as a bool.
    EXPECT_EQ(seen.Find<bool>(kAppMajorVersion), std::nullopt);
    EXPECT_EQ(seen.Find<int>(kAppMinorVersion), std::nullopt);
    // The parameter was copied to the setting, which this getter reads.
    EXPECT_TRUE(GetAppIsHeadless());
}

TEST_F(ApplicationTest, TheHeadlessSettingBecomesAParameter) {
    std::optional<bool> seen;
    ProcessBeginEndNotificationRegistrar observer(
        [&](const Parameters& inParameters) { seen = inParameters.Find<bool>(kAppIsHeadless); }, {});
    // Must come before the application, whose constructor copies the setting into the parameters,
    // as none is given for it.
    kHeadless.Set("true");

    Application application;

    EXPECT_EQ(seen, true);
}

struct Disorder {
    std::vector<Initializer> mInitializers;
    const char* mMessage;
};

class DisorderTest : public ApplicationTest, public testing::WithParamInterface<Disorder> {};

// The plan is made first of all, so a bad one throws with an empty diary, without even "begin".
TEST_P(DisorderTest, IsNamedBeforeAnythingRuns) {
    for (const Initializer& initializer : GetParam().mInitializers) {
        Register(initializer);
    }
    EXPECT_THAT([] { Application(); }, ThrowsMessage<InitializerError>(HasSubstr(GetParam().mMessage)));
    EXPECT_EQ(TakeDiary(), "");
}

// A missing dependency, a cycle and a duplicate. In the second, "a" leads into the cycle without
// being part of it, so the message leaves it out.
INSTANTIATE_TEST_SUITE_P(, DisorderTest,
                         testing::Values(Disorder{{{"a"}, {"b", {"a", "gone"}}}, R"("b" depends on "gone")"},
                                         Disorder{{{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}}, ": b -> c -> b."},
                                         Disorder{{{"a"}, {"a"}}, R"("a" is registered twice)"}));

struct LanguageCase {
    const char* mAll;
    const char* mLang;
    // Null if the host sets no language.
    const char* mSetting;
    const char16_t* mExpected;
};

class LanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageTest, IsTheHostsOrElseTheUsers) {
    // Cleared so that a value from the surrounding environment cannot come between the two that
    // the case sets.
    unsetenv("LC_MESSAGES");
    setenv("LC_ALL", GetParam().mAll, 1);
    setenv("LANG", GetParam().mLang, 1);
    if (GetParam().mSetting) {
        kApplicationLanguage.Set(GetParam().mSetting);
    }
    Application application;
    EXPECT_EQ(Locale::ApplicationLanguage(), GetParam().mExpected);
}

// An empty LC_ALL is passed over for LANG. "C.UTF-8" ends the search, so the setting's default
// remains. A language set by the host wins over the user's.
INSTANTIATE_TEST_SUITE_P(, LanguageTest,
                         testing::Values(LanguageCase{"", "de_CH.UTF-8", nullptr, u"de_CH"},
                                         LanguageCase{"C.UTF-8", "de_CH", nullptr, u"en_US"},
                                         LanguageCase{"de_CH", "de_CH", "ja_JP", u"ja_JP"}));

} // namespace
} // namespace qelcore::config

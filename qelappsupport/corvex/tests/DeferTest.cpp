/*
 * Checks deferred chains, results, lists and semaphores by firing deferreds by hand and comparing
 * text. Describe turns a result into a short string, and Outcome records that string at the end of
 * a chain while passing the result on unchanged. Unfired deferreds stand for work in progress, so
 * the tests choose the order in which things finish. The threaded tests use plain shared data or
 * repeated rounds to expose a second runner or a lost token.
 */
#include <qelappsupport/corvex/defer.h>

#include <qelappsupport/corvex/defer_list.h>
#include <qelappsupport/corvex/defer_semaphore.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <boost/make_shared.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>

namespace corvex {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// Deep enough to overflow the stack, were there a frame for each.
constexpr int kMany = 30'000;

defer_ptr Unfired() {
    return boost::make_shared<defer>();
}

value_ptr Number(int inNumber) {
    return make_value(inNumber);
}

// Throws boost::bad_any_cast when the value is not an int, which the Result test relies on.
result_ptr Increment(const result_ptr& inResult) {
    return Number(value_of<int>(inResult) + 1);
}

// Ignores what it is given. As an errback it therefore recovers from a failure, and with a
// deferred as its result it makes the chain wait.
callback_func Returning(const result_ptr& inResult) {
    return [inResult](const result_ptr&) { return inResult; };
}

// Integers come out as digits and other values as "value"; a list puts + or - before each entry,
// as in "[+0-x+2]". Failures are raised and caught again, so this also exercises raise.
std::string Describe(const result_ptr& inResult) {
    if (const auto* any = dynamic_cast<any_value*>(inResult.get())) {
        return any->value_type() == typeid(int) ? std::to_string(boost::any_cast<int>(any->content)) : "value";
    }
    if (const auto* list = dynamic_cast<defer_list_value*>(inResult.get())) {
        std::string text = "[";
        for (const auto& entry : list->entries) {
            text += (entry.succeeded ? "+" : "-") + Describe(entry.outcome);
        }
        return text + "]";
    }
    if (const auto* first = dynamic_cast<FirstError*>(inResult.get())) {
        return fmt::format("{} at {}: {}", first->code, first->member_index, Describe(first->member_failure));
    }
    try {
        // A result that is no failure makes this cast throw std::bad_cast, which none of the
        // handlers below takes.
        dynamic_cast<failure&>(*inResult).raise();
    } catch (int code) {
        return fmt::format("code {}", code);
    } catch (const HTTPException& exception) {
        return fmt::format("http {} {}", exception.status, exception.what());
    } catch (const std::runtime_error& exception) {
        return exception.what();
    }
    return {};
}

// What reaches the present end of a chain: "pending" until something does.
class Outcome {
public:
    // The pair sits where the chain ends at this moment, so pairs attached later do not change the
    // text.
    explicit Outcome(const defer_ptr& inDeferred) {
        const callback_func note = [text = mText](const result_ptr& inResult) {
            *text = Describe(inResult);
            return inResult;
        };
        inDeferred->addCallbacks("outcome", note, note);
    }

    std::string operator*() const { return *mText; }

private:
    // Shared with the callback, which may run after a temporary Outcome is gone.
    std::shared_ptr<std::string> mText = std::make_shared<std::string>("pending");
};

TEST(Defer, RunsPairsInOrderWhetherAttachedBeforeDuringOrAfterTheRun) {
    const defer_ptr deferred = Unfired();
    // The pair added during the run goes behind "outcome", attached before firing. So 1 becomes 2,
    // is noted, and becomes 3 only afterwards.
    deferred->addCallbacks("first", [&](const result_ptr& inResult) {
        deferred->addCallbacks("during", Increment);
        return Increment(inResult);
    });
    const Outcome before(deferred);
    EXPECT_EQ(*before, "pending");

    deferred->callback(Number(1));
    EXPECT_EQ(*before, "2");
    EXPECT_EQ(*Outcome(deferred), "3");
    EXPECT_THROW(deferred->callback(Number(9)), AlreadyCalledError);

    Texts names;
    for (const trace_point& point : deferred->history()) {
        names.push_back(point.name);
    }
    EXPECT_EQ(names, (Texts{"first", "outcome", "during", "outcome"}));
}

// Claims never to be on the right thread, so work is always posted. Assigning to mThread joins the
// thread before it, and the destructor joins the last one.
class OtherThread final : public executor {
public:
    bool runs_on_current_thread() const override { return false; }
    void post(const boost::function<void()>& inTask) override { mThread = std::jthread(inTask); }

private:
    std::jthread mThread;
};

TEST(Defer, TurnsWhatACallbackThrowsIntoAFailureThatSkipsToTheNextErrback) {
    const qeltest::AssertionRecorder assertions;
    // Covers the three exception types that become failures, a returned failure, a null result and
    // an empty function. The HTTP failure has no response, hence status -2 and nothing after the
    // space.
    const std::pair<callback_func, std::string> cases[] = {
        {[](auto&) -> result_ptr { throw 7; }, "code 7"},
        {[](auto&) -> result_ptr { throw std::logic_error("x"); }, "x"},
        {[](auto&) -> result_ptr { throw HTTPException({}, 404, "gone"); }, "http 404 gone"},
        {Returning(boost::make_shared<http_failure>(qelnet::RequestID(), nullptr)), "http -2 "},
        {Returning(nullptr), "missing deferred result"},
        {{}, "call to empty boost::function"},
    };
    // The null executor runs the function in place and the other one on a second thread; both must
    // give the same text.
    for (const executor_ptr& where : {executor_ptr(), executor_ptr(new OtherThread)}) {
        for (const auto& [function, expected] : cases) {
            const defer_ptr deferred = succeed(Number(1))->addCallbacks("fail", function, {}, where);
            // A pair without an errback lets the failure through untouched, so the next pair still
            // finds it and recovers with 5.
            EXPECT_EQ(*Outcome(deferred->addCallbacks("skipped", Returning(Number(2)))), expected);
            EXPECT_EQ(*Outcome(deferred->addCallbacks("recover", Increment, Returning(Number(5)))), "5");
        }
    }
}

TEST(Defer, LetsAForeignExceptionOutAndGoesOnAtTheNextPair) {
    const defer_ptr deferred = Unfired();
    // A double matches none of the types that current_failure catches, so it leaves callback. The
    // chain keeps the 1 it had before the throwing pair, and "add" makes it 2.
    deferred->addCallbacks("throw", [](auto&) -> result_ptr { throw 1.5; })->addCallbacks("add", Increment);
    EXPECT_THROW(deferred->callback(Number(1)), double);
    EXPECT_EQ(*Outcome(deferred), "2");
}

TEST(Defer, GivesUpOnAnExecutorAfterADayAndIgnoresItsLateAnswer) {
    // Accepts the task but does not run it, so the chain waits for an answer that comes only when
    // the test calls mTask.
    struct Stalled final : executor {
        bool runs_on_current_thread() const override { return false; }
        void post(const boost::function<void()>& inTask) override { mTask = inTask; }
        boost::function<void()> mTask;
    };
    const qeltest::AssertionRecorder assertions;
    qeltest::ManualClock clock;
    const auto stalled = boost::make_shared<Stalled>();
    const defer_ptr deferred = succeed(Number(1));

    // Attaching to a fired deferred runs the pair at once and blocks on the executor, so it needs
    // a thread of its own while this one moves the clock.
    auto run = std::async(std::launch::async, [&] { deferred->addCallbacks("late", Increment, {}, stalled); });
    EXPECT_EQ(clock.AdvanceToNextTimer(), 24h);
    run.get();
    // The late run would give 2, but the chain has already gone on with a failure, which must
    // stand.
    stalled->mTask();
    EXPECT_EQ(*Outcome(deferred), "missing deferred result");
}

TEST(Defer, WaitsForANestedDeferredAndItsOwnPairs) {
    // The nested chain runs its own pair first: 10 becomes 11 there, and "add" in the outer chain
    // makes it 12. The outer 0 is dropped.
    const defer_ptr nested = Unfired()->addCallbacks("own", Increment);
    const Outcome waiting(succeed(Number(0))->addCallbacks("wait", Returning(nested))->addCallbacks("add", Increment));
    EXPECT_EQ(*waiting, "pending");
    nested->callback(Number(10));
    EXPECT_EQ(*waiting, "12");

    // A nested deferred that has already fired is taken up at once, and its failure becomes that
    // of the outer chain.
    EXPECT_EQ(*Outcome(succeed(Number(0))->addCallbacks("ready", Returning(fail_with_code(3)))), "code 3");
}

TEST(Defer, ResumesADeepNestWithoutRecursion) {
    const defer_ptr innermost = Unfired();
    defer_ptr outermost = innermost;
    for (int i = 0; i < kMany; ++i) {
        // Each layer waits for the one before and adds 1, so firing the innermost with 0 resumes
        // 30,000 chains in turn and ends at 30,000.
        outermost = succeed(Number(0))->addCallbacks("wait", Returning(outermost))->addCallbacks("add", Increment);
    }
    innermost->callback(Number(0));
    EXPECT_EQ(*Outcome(outermost), std::to_string(kMany));
}

TEST(Defer, HasOneRunnerWhileAnotherThreadAttachesPairsToAResumedChain) {
    std::vector<int> expected(40);
    std::iota(expected.begin(), expected.end(), 0);

    for (int round = 0; round < 200; ++round) {
        const defer_ptr nested = Unfired();
        const defer_ptr deferred = succeed(Number(0))->addCallbacks("wait", Returning(nested));
        // Deliberately unguarded: the order and content hold only if one thread at a time runs the
        // chain.
        std::vector<int> ran;
        std::jthread firing;
        for (const int step : expected) {
            // Steps 0 to 19 queue behind the nested deferred. From 20 on, attaching races with the
            // resumed run, and the rounds repeat to meet different interleavings.
            if (step == 20) {
                firing = std::jthread([&] { nested->callback(Number(0)); });
            }
            deferred->addCallbacks("step", [&ran, step](const result_ptr& inResult) {
                ran.push_back(step);
                return inResult;
            });
        }
        firing.join();
        ASSERT_EQ(ran, expected);
    }
}

TEST(Defer, HoldsNoLockWhileAPairRuns) {
    const defer_ptr deferred = succeed(Number(1));
    deferred->addCallbacks("wait for a thread that uses the deferred", [&](const result_ptr& inResult) {
        // The inner thread attaches and cancels while this callback waits for it, so a lock held
        // around callbacks would deadlock. The cancel finds a fired deferred and changes nothing;
        // "add" turns 1 into 2.
        std::jthread([&] { deferred->addCallbacks("add", Increment)->cancel(); }).join();
        return inResult;
    });
    EXPECT_EQ(*Outcome(deferred), "2");
}

TEST(Defer, CancelWithoutACancellerSwallowsOneFiring) {
    const defer_ptr deferred = Unfired();
    deferred->cancel();
    // The owner of the work may not know of the cancel, so its one late firing is ignored; the
    // next one is an error again.
    deferred->callback(Number(1));
    EXPECT_THROW(deferred->callback(Number(2)), AlreadyCalledError);
    EXPECT_EQ(*Outcome(deferred), "cancel");
}

TEST(Defer, CancelLetsTheCancellerDecideTheOutcome) {
    // A canceller that does nothing leaves the outcome "cancel", and one that fires decides it.
    // The third fires too, but its chain then waits on a deferred that nobody fires, so the end
    // still sees "cancel".
    const std::pair<canceller_func, std::string> cases[] = {
        {[](const defer_ptr&) {}, "cancel"},
        {[](const defer_ptr& inSelf) { inSelf->callback(Number(1)); }, "1"},
        {[](const defer_ptr& inSelf) { inSelf->addCallbacks("wait", Returning(Unfired()))->callback(Number(1)); },
         "cancel"},
    };
    for (const auto& [canceller, expected] : cases) {
        const auto deferred = boost::make_shared<defer>(canceller);
        deferred->cancel();
        EXPECT_EQ(*Outcome(deferred), expected);
    }
}

TEST(Defer, MaybeDeferredWrapsEveryKindOfOutcome) {
    // The function may return a value, a deferred, a failure or null, or throw. A failure that is
    // returned rather than thrown comes out as code 0, without its text.
    const std::pair<boost::function<result_ptr()>, std::string> cases[] = {
        {[] { return Number(1); }, "1"},
        {[] {
             return fail_with_http({{}, 500, "x"});
         },
         "http 500 x"},
        {[] { return make_message_failure("lost"); }, "code 0"},
        {[]() -> result_ptr { throw 7; }, "code 7"},
        {[] { return result_ptr(); }, "missing deferred result"},
    };
    for (const auto& [function, expected] : cases) {
        EXPECT_EQ(*Outcome(maybe_deferred(function)), expected);
    }
}

TEST(Result, GivesWhatItCarriesAsTheTypeItWasMadeWith) {
    const result_ptr text = make_value(std::string("chunk"));
    EXPECT_EQ(value_of<std::string>(text), "chunk");
    // Comparing addresses shows that value_of gives a reference into the result.
    EXPECT_EQ(&value_of<std::string>(text), &value_of<std::string>(text)) << "a copy";
    EXPECT_EQ(failure_of(text), nullptr);
    // The type asked for must be exactly the stored one; a std::string is not converted.
    EXPECT_THROW(value_of<const char*>(text), boost::bad_any_cast);

    qeltest::AssertionRecorder assertions;
    const result_ptr failed = make_message_failure("gone");
    EXPECT_EQ(failure_of(failed), failed);
    EXPECT_EQ(failure_of(Unfired()), nullptr);
    EXPECT_EQ(failure_of(nullptr), nullptr);
    // Neither a failure nor a deferred carries a value, so both end in the "bad cast" of
    // content_of, which asserts before it throws.
    for (const result_ptr& other : {failed, result_ptr(Unfired())}) {
        try {
            value_of<std::string>(other);
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "bad cast");
        }
    }
    // The chain turns a wrong type into its failure, as any other throw.
    EXPECT_EQ(*Outcome(succeed(make_value(std::string("x")))->addCallbacks("count", Increment)),
              "boost::bad_any_cast: failed conversion using boost::any_cast");
}

TEST(DeferList, FiresByItsFlagsWhateverTheOrderOfDelivery) {
    // mList is what the list fires with, mFailedMember what member 1's own chain goes on with, and
    // mEmptyList the outcome with no members.
    const struct {
        bool mOnSuccess, mOnFailure, mSwallow;
        std::string mList, mFailedMember, mEmptyList;
    } cases[] = {
        {false, false, false, "[+0-x+2]", "x", "[]"},
        {false, false, true, "[+0-x+2]", "value", "[]"},
        {true, false, false, "2", "x", "pending"},
        {false, true, false, "-1 at 1: x", "x", "[]"},
    };
    for (const auto& test : cases) {
        // Member 2 has fired already, so delivery runs 2, 1, 0 while the list keeps the order of
        // the indexes. With mOnSuccess it settles inside create with "2"; with mOnFailure it waits
        // for member 1 and gives "-1 at 1: x".
        const std::vector members{Unfired(), Unfired(), succeed(Number(2))};
        const Outcome list(defer_list::create(members, {}, test.mOnSuccess, test.mOnFailure, test.mSwallow));
        members[1]->errback(make_message_failure("x"));
        members[0]->callback(Number(0));

        EXPECT_EQ(*list, test.mList);
        // The list's handler sits in the member's chain: swallowing replaces the failure by an
        // empty value, otherwise the failure goes on.
        EXPECT_EQ(*Outcome(members[1]), test.mFailedMember);
        EXPECT_EQ(*Outcome(members[0]), "0");
        EXPECT_EQ(*Outcome(defer_list::create({}, {}, test.mOnSuccess, test.mOnFailure, false)), test.mEmptyList);
    }
}

TEST(DeferredSemaphore, ServesInOrderOfArrivalAndSkipsTheCancelled) {
    // Two tokens for five jobs: 0 and 1 start, while 2, 3 and 4 wait.
    const auto semaphore = boost::make_shared<DeferredSemaphore>(2);
    const std::vector work{Unfired(), Unfired(), Unfired(), Unfired(), Unfired()};
    std::vector<defer_ptr> jobs;
    std::string started;
    for (std::size_t i = 0; i < work.size(); ++i) {
        jobs.push_back(semaphore->run([&, i]() -> result_ptr {
            started += std::to_string(i);
            return i == 3 ? throw std::runtime_error("x") : work[i];
        }));
    }
    jobs[2]->cancel();
    EXPECT_EQ(started, "01");

    // The token of job 1 passes over the cancelled 2 to job 3, which throws and so gives it back
    // at once to job 4. Job 0 still holds the other.
    work[1]->callback(Number(1));
    EXPECT_EQ(started, "0134");
    work[4]->errback(make_errcode_failure(4));
    work[0]->callback(Number(0));
    EXPECT_EQ(*Outcome(defer_list::create(jobs, {}, false, false, false)), "[+0+1-cancel-x-code 4]");

    const qeltest::AssertionRecorder assertions;
    // By now both tokens are back, so one more release goes over the limit of 2.
    semaphore->release();
    EXPECT_EQ(assertions.Expressions(), Texts{"tokens < limit"});
}

TEST(DeferredSemaphore, ServesThousandsThatFinishAtOnceWithoutRecursion) {
    const auto semaphore = boost::make_shared<DeferredSemaphore>(1);
    // Dropping the deferred does not give its token back, so the semaphore stays empty until the
    // explicit release.
    semaphore->acquire();
    int finished = 0;
    for (int i = 0; i < kMany; ++i) {
        semaphore->run([&] { return Number(++finished); });
    }
    // This one release serves the whole queue: each job ends while this thread is serving, so its
    // token is only counted and the loop goes on to the next job.
    semaphore->release();
    EXPECT_EQ(finished, kMany);
}

// The series takes each token that comes while it is first, and those that came after it wait until it has no more.
TEST(DeferredSemaphore, ServesASeriesFromOnePlaceUntilItHasNoMoreJobs) {
    const auto semaphore = boost::make_shared<DeferredSemaphore>(1);
    semaphore->acquire();
    std::string served;
    const auto job = [&](const char* inName) {
        return semaphore->run([&served, inName] {
            served += inName;
            return Number(0);
        });
    };
    // Queued ahead of the series, so "a" is served first and its token then goes to the series.
    job("a");
    int left = 3;
    std::vector<token> kept;
    kept.reserve(4); // A token that goes back may hand the series the next one, which it keeps here.
    const Outcome givenUp(semaphore->acquire_series([&](token& ioToken) {
        if (left == 0) {
            return;
        }
        --left;
        served += "s"; // And keeps the token, which the test gives back.
        kept.push_back(std::move(ioToken));
    }));
    // Cancelled before its turn, so its function must not be called, and job "b" moves up behind
    // the first series.
    const defer_ptr cancelledPlace = semaphore->acquire_series([&](token& ioToken) {
        served += "never";
        kept.push_back(std::move(ioToken));
    });
    const Outcome cancelled(cancelledPlace);
    job("b");
    cancelledPlace->cancel();

    semaphore->release();
    for (const char* expected : {"as", "ass", "asss"}) {
        EXPECT_EQ(served, expected);
        EXPECT_EQ(*givenUp, "pending");
        // Each release hands the series its next token inside the call, which adds one "s". After
        // the third the series leaves the token, ends, and "b" runs with it.
        kept.back().release();
    }
    EXPECT_EQ(served, "asssb");
    EXPECT_EQ(*givenUp, "value");
    EXPECT_EQ(*cancelled, "cancel");
}

TEST(DeferredSemaphore, ServesASeriesOfThousandsThatFinishAtOnceWithoutRecursion) {
    const auto semaphore = boost::make_shared<DeferredSemaphore>(1);
    int finished = 0;
    const Outcome givenUp(semaphore->acquire_series([&](token& ioToken) {
        if (finished == kMany) {
            return;
        }
        ++finished;
        // Giving the token back inside the call counts as a job done, so the series is asked
        // again. At 30,000 it leaves the token untouched, which ends it.
        ioToken.release();
    }));
    EXPECT_EQ(finished, kMany);
    EXPECT_EQ(*givenUp, "value");
    EXPECT_EQ(*Outcome(semaphore->acquire()), "value");
}

// However a token leaves its holder (given back, dropped, moved over another, or kept by a job until it ends), it goes
// back once, and a series of as many jobs as there are tokens has them all at once.
TEST(DeferredSemaphore, ATokenGoesBackOnceHoweverItsHolderLetsGo) {
    // A token that went back twice would make the semaphore serve its waiters within its own serving, which hangs.
    qeltest::RunWithin(std::chrono::seconds(10), [] {
        constexpr int kTokens = 4;
        const auto semaphore = boost::make_shared<DeferredSemaphore>(kTokens);
        std::vector<token> held;
        held.reserve(kTokens);
        // All four tokens are free, so the series is called four times before acquire_series
        // returns. It keeps its place, since it has not left a token yet.
        const Outcome givenUp(semaphore->acquire_series([&](token& ioToken) {
            if (held.size() < kTokens) {
                held.push_back(std::move(ioToken));
            }
        }));
        ASSERT_EQ(held.size(), kTokens);
        EXPECT_EQ(*givenUp, "pending");

        const Outcome waiting(semaphore->acquire());
        held[0].release(); // To the series, which leaves it, and so on to the waiter.
        EXPECT_EQ(*givenUp, "value");
        EXPECT_EQ(*waiting, "value");
        // This token is empty by now, so nothing goes back a second time.
        held[0].release();
        // The old token of held[1] goes back and that of held[2] moves in, so exactly one is free
        // for the next acquire.
        held[1] = std::move(held[2]);
        EXPECT_EQ(*Outcome(semaphore->acquire()), "value");
        const defer_ptr work = Unfired();
        // The job takes over the token of held[3] until work fires, so clearing the vector returns
        // only the one in held[1].
        const Outcome job(std::move(held[3]).run([&] { return work; }));
        held.clear();
        EXPECT_EQ(*Outcome(semaphore->acquire()), "value");
        // The other three acquires and the job hold all four tokens, so this one waits for the job
        // to end.
        const Outcome last(semaphore->acquire());
        EXPECT_EQ(*last, "pending");
        work->callback(Number(7));
        EXPECT_EQ(*job, "7");
        EXPECT_EQ(*last, "value");

        // What is out now is the tokens of the four acquires.
        const qeltest::AssertionRecorder assertions;
        for (int i = 0; i < kTokens; ++i) {
            semaphore->release();
        }
        EXPECT_EQ(assertions.Expressions(), Texts{});
        semaphore->release();
        EXPECT_EQ(assertions.Expressions(), Texts{"tokens < limit"});
    });
}

// One thread serves the queue while another cancels it from the front, so they keep meeting on the same waiter.
TEST(DeferredSemaphore, PassesOnTheTokenOfAWaiterCancelledAsItIsServed) {
    for (int round = 0; round < 20; ++round) {
        const auto semaphore = boost::make_shared<DeferredSemaphore>(1);
        semaphore->acquire();
        // Tells the canceller which job is likely to be served next.
        std::atomic<std::size_t> next = 0;
        std::vector<defer_ptr> waiters(100);
        for (std::size_t i = 0; i < waiters.size(); ++i) {
            waiters[i] = semaphore->run([&next, i] {
                next = i + 1;
                return Number(0);
            });
        }
        // Last in the queue: it stays pending if the token is lost with a cancelled waiter
        // anywhere before it.
        const Outcome last(semaphore->acquire());

        std::jthread canceller([&](const std::stop_token& inStop) {
            while (!inStop.stop_requested()) {
                // The modulo keeps the index in range once the last job has set next to 100.
                waiters[next % waiters.size()]->cancel();
            }
        });
        semaphore->release();
        // Assigning an empty jthread requests the stop and joins, so the canceller is done before
        // the check and before the waiters go away.
        canceller = {};
        ASSERT_EQ(*last, "value");
    }
}

} // namespace
} // namespace corvex

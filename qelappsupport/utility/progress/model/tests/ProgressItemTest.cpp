/*
 * Tests single progress items, the aggregate that combines several of them, and the counter for
 * collections of equal sub-items. A typical test changes an item, moves the fixture's mClock by
 * hand, then takes the recorded log or assertions and compares them with an ordered list, so a
 * surplus or misplaced notification fails as surely as a lacking one. Updates travel to an
 * aggregate by way of the main thread, so its tests pump that thread before they read values.
 * Several tests act from a worker and join it before checking, which keeps the expected order
 * fixed.
 */
#include <qelappsupport/utility/progress/model/ProgressItem.h>

#include <qelappsupport/utility/progress/model/MultiProgressItem.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelappsupport/utility/progress/model/UniformCollectionProgressItem.h>
#include <qelappsupport/utility/progress/model/tests/ProgressTest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace qelappsupport::utility {
namespace {

using namespace std::chrono_literals;
using enum ProgressState;
using qelcore::UTF16String;

class ProgressItemTest : public ProgressTest {
protected:
    // Logs both kinds of request as the item's station sends them. The value listener is a
    // tripwire: the expected logs contain no "value:" entry, so a request that also announced a
    // value change would fail the test.
    void ObserveRequests() {
        Observe<ProgressItemCancelledMessage>(mItem->GetStationID(), [this](const auto&) { Log("cancel"); });
        Observe<ProgressItemPauseResumeMessage>(mItem->GetStationID(), [this](const auto& inMessage) {
            Log(inMessage.mProgressState == kPaused ? "pause" : "resume");
        });
        mItem->SetProgressItemChangedNotificationFxn(MakeListener("value"));
    }

    // Returns what the caller is left with.
    ProgressState Request(ProgressState inState) {
        // The call may overwrite its argument. Since inState is a by-value copy, the callback's
        // answer lands here and is handed back without touching the caller's constant.
        mItem->DoPauseOrResumeProgress(inState);
        return inState;
    }

    const ProgressItemP mItem = MakeItem("Job");
};

TEST_F(ProgressItemTest, PredicatesFollowStateAndValues) {
    // Completion depends on more than the numbers. 11 of 10 is not complete, and neither is 0 of
    // 0, while a failed item counts as complete at 5 of 10 and a cancelled one there does not. At
    // 10 of 10 a normal item stops being pending but a waiting one stays so.
    const struct {
        ProgressState mState;
        float mValue, mMaxValue;
        std::string mExpected;
    } cases[] = {
        {kNormal, 0, 0, " pending running"},
        {kNormal, 11, 10, " pending running"},
        {kNormal, 10, 10, " complete ended running"},
        {kPaused, 5, 10, ""},
        {kResumed, 5, 10, " running"},
        {kWaiting, 10, 10, " complete ended pending"},
        {kFailed, 5, 10, " complete aborted ended"},
        {kCancelled, 5, 10, " aborted ended"},
    };
    for (const auto& row : cases) {
        const ProgressItemP item = MakeItem("", row.mValue, row.mMaxValue, row.mState);
        // The words are joined in this fixed order, each with a leading space, so mExpected must
        // list them the same way.
        const std::string answers =
            std::string(item->IsComplete() ? " complete" : "") + (item->IsCancelledOrFailed() ? " aborted" : "") +
            (item->IsCompleteOrCancelled() ? " ended" : "") + (item->IsPending() ? " pending" : "") +
            (item->IsProgressRunning() ? " running" : "");
        // row is a reference into the array, so the pointer difference is its index.
        EXPECT_EQ(answers, row.mExpected) << "row " << &row - cases;
    }
}

// Unknown progress does not start the clock, so the start time is 5 s after creation, at the first
// SetProgress. That first call sets no end time even though it is already at the maximum.
TEST_F(ProgressItemTest, FirstProgressOnlyStartsTheClock) {
    mClock.Advance(5s);
    mItem->SetUnknownProgress(u"Starting");
    EXPECT_TRUE(mItem->GetUnknownProgress());
    EXPECT_FALSE(mItem->IsInProgress());
    EXPECT_EQ(mItem->GetElapsedTimeInMilliseconds(), 0);
    EXPECT_EQ(mItem->GetNormalizedValue(), 0);

    mItem->SetProgress(10, 10, {}, {});
    EXPECT_FALSE(mItem->GetUnknownProgress());
    EXPECT_EQ((mItem->GetStartTime() - mItem->GetCreationTime()).total_milliseconds(), 5000);
    EXPECT_TRUE(mItem->GetCopyOfState().mEndTime.is_not_a_date_time());
    EXPECT_EQ(mItem->GetCopyOfState().mRemainingTime, u"");

    // 1500.9 ms must read as 1500: the fraction is cut off, not rounded.
    mClock.Advance(1500900us);
    EXPECT_EQ(mItem->GetElapsedTimeInMilliseconds(), 1500);
    // This second update at the maximum records the end. Going back to 4 a second later must leave
    // it alone, or the difference would be 2500 ms. The kept maximum of 10 then gives 0.4.
    mItem->SetProgress(10, 10, {}, {});
    mClock.Advance(1s);
    mItem->SetProgress(4, ProgressItem::kKeepMaxValue, {}, {});
    EXPECT_EQ((mItem->GetCopyOfState().mEndTime - mItem->GetStartTime()).total_milliseconds(), 1500);
    EXPECT_FLOAT_EQ(mItem->GetNormalizedValue(), 0.4F);
}

// The estimate is elapsed time * (maximum - value) / value. With 30.25 s elapsed, 2 of 8 gives
// 30.25 * 6 / 2 = 90.75 s, and 16 of 8 gives 30.25 * -8 / 16 = -15.125 s. A value of 0 keeps the
// previous estimate instead of dividing by zero, and a tiny value whose result is too large
// becomes infinity. The five calls together raise one assertion.
TEST_F(ProgressItemTest, EstimatesTheRemainingTime) {
    mItem->SetProgress(0, 8, {}, {});
    mClock.Advance(30250ms);
    const auto estimate = [&](float inValue) {
        mItem->SetProgress(inValue, 8, {}, {});
        return UTF16to8(mItem->GetCopyOfState().mRemainingTime);
    };
    EXPECT_EQ(estimate(2), "00:01:30.750000");
    EXPECT_EQ(estimate(0), "00:01:30.750000");
    EXPECT_EQ(estimate(8), "00:00:00");
    EXPECT_EQ(estimate(16), "-00:00:15.125000");
    EXPECT_EQ(estimate(1e-30F), "+infinity");
    EXPECT_EQ(TakeAssertions().size(), 1U);
}

TEST_F(ProgressItemTest, ThrottlesAllButNewTextsAndTheMaximum) {
    mItem->SetProgressItemChangedNotificationFxn(MakeListener(""));
    // The time limit is 100 ms. Value 2 comes after 99 ms and is held back, while 3 passes at once
    // for its new text. Value 4 follows 1 ms later and still passes, so the announcement for the
    // text did not restart the interval that began with value 1. The last value is the largest
    // float below 1000 and must be treated as the maximum.
    const struct {
        std::chrono::milliseconds mWait;
        float mValue;
        UTF16String mStatus;
        bool mIsAnnounced;
    } steps[] = {
        {0ms, 1, u"", true},    {99ms, 2, u"", false},   {0ms, 3, u"new", true},
        {1ms, 4, u"new", true}, {0ms, 5, u"new", false}, {0ms, std::nextafter(1000.F, 0.F), u"new", true},
    };
    for (const auto& step : steps) {
        mClock.Advance(step.mWait);
        SetOptionalProgress(mItem, step.mValue, 1000, step.mStatus, {});
        // Throttling concerns announcements; the value itself is stored at each step.
        EXPECT_EQ(mItem->GetValue(), step.mValue);
        EXPECT_EQ(TakeLog().size(), step.mIsAnnounced ? 1U : 0U) << step.mValue;
    }
    // A null item must be accepted; returning normally is the whole check.
    SetOptionalProgress(nullptr, 1, 1, {}, {});
}

// The order is the item's own listeners as they were registered, then the global one, then the
// station.
TEST_F(ProgressItemTest, ChangesOnAWorkerReachListenersThenTheStation) {
    ProgressItem::SetProgressItemChangedGlobalNotificationFxn(MakeListener("global"));
    mItem->SetProgressItemChangedNotificationFxn(MakeListener("first"));
    mItem->SetProgressItemChangedNotificationFxn(MakeListener("second"));
    mItem->SetProgressItemTitleChangedNotificationFxn(MakeListener("title"));
    Observe<ProgressItemValueChangedMessage>(mItem->GetStationID(), [this](const auto& inMessage) {
        EXPECT_EQ(inMessage.mProgressItem, mItem);
        Log("station:" + UTF16to8(inMessage.mStatusMessage));
    });
    Observe<ProgressItemTitleChangedMessage>(
        mItem->GetStationID(), [this](const auto& inMessage) { Log("station:" + UTF16to8(inMessage.mTitle)); });

    // Joining first means the log is finished before it is read. The item is already titled "Job",
    // so setting that title again adds no entry.
    std::jthread([&] {
        mItem->SetStatusMessage(u"Busy");
        mItem->SetTitle(u"Job");
        mItem->SetTitle(u"Other");
    }).join();
    EXPECT_EQ(TakeLog(),
              (Texts{"first:Busy", "second:Busy", "global:Busy", "station:Busy", "title:Other", "station:Other"}));
}

// Five calls give four entries. SetState is silent, and SetProgressState passes an empty text
// although the stored status is still "Busy".
TEST_F(ProgressItemTest, SettersAnnounceTheRightText) {
    mItem->SetProgressItemChangedNotificationFxn(MakeListener(""));
    mItem->SetUnknownProgress(u"Busy");
    mItem->SetToolTip(u"Tip");
    mItem->SetCancelToolTip(u"Stop");
    mItem->SetProgressState(kWaiting);
    mItem->SetState(mItem->GetCopyOfState());
    EXPECT_EQ(TakeLog(), (Texts{":Busy", ":Busy", ":Busy", ":"}));
    EXPECT_EQ(mItem->GetStatusMessage() + mItem->GetToolTip() + mItem->GetCancelToolTip(), u"BusyTipStop");
}

// The first listener empties a later one and extends the list during the call. The emptied
// function must be skipped, since calling an empty std::function throws, and the newly added
// listeners must wait for the next announcement. That leaves "last" as the single entry.
TEST_F(ProgressItemTest, AGlobalListenerMayChangeTheListThatIsBeingCalled) {
    const auto victim = MakeListener("victim");
    ProgressItem::SetProgressItemChangedGlobalNotificationFxn(nullptr);
    ProgressItem::SetProgressItemChangedGlobalNotificationFxn(
        Share<ProgressItemValueChangedNotificationFxn>([&](const ProgressItemP&, const UTF16String&) {
            *victim = nullptr;
            // Adding this many makes it likely that a growing array moves its elements, which
            // would invalidate iterators or references held by the calling loop.
            for (int count = 0; count < 20; ++count) {
                ProgressItem::SetProgressItemChangedGlobalNotificationFxn(MakeListener("late"));
            }
        }));
    ProgressItem::SetProgressItemChangedGlobalNotificationFxn(victim);
    ProgressItem::SetProgressItemChangedGlobalNotificationFxn(MakeListener("last"));

    mItem->NotifyValueChanged({});
    EXPECT_EQ(TakeLog(), Texts{"last:"});
    // One owner means that the list has dropped the emptied listener, leaving the local pointer.
    EXPECT_EQ(victim.use_count(), 1);
}

// The copy keeps the reference ID and the start time, but gets its creation time one second later,
// a new station and no cancel callback.
TEST_F(ProgressItemTest, ACopyHasItsOwnStationAndCreationTime) {
    mItem->SetProgress(1, 2, {}, {});
    mItem->SetProgressItemCancelationNotificationFxn([](const ProgressItemP&) { return true; });
    mClock.Advance(1s);

    ProgressItem copy(*mItem);
    EXPECT_EQ(copy.GetReferenceID(), mItem->GetReferenceID());
    EXPECT_NE(copy.GetStationID(), mItem->GetStationID());
    EXPECT_EQ((copy.GetCreationTime() - copy.GetStartTime()).total_milliseconds(), 1000);
    EXPECT_FALSE(copy.SupportsCancelation());

    // The copy lives on the stack, so no shared_ptr owns it and the announcement cannot obtain
    // one. The text is stored before that point, hence it is readable after the exception.
    EXPECT_THROW(copy.SetStatusMessage(u"Unowned"), std::bad_weak_ptr);
    EXPECT_EQ(copy.GetStatusMessage(), u"Unowned");
}

TEST_F(ProgressItemTest, CancelsWhateverTheJobAnswers) {
    ObserveRequests();
    // The callback removes itself while it runs, which must not disturb the call. It also shows
    // that the item is not yet cancelled when the job is asked: the answer is false, and the state
    // becomes kCancelled regardless. The second request finds no callback and returns true.
    mItem->SetProgressItemCancelationNotificationFxn([](const ProgressItemP& inItem) {
        inItem->SetProgressItemCancelationNotificationFxn(nullptr);
        return inItem->IsCancelledOrFailed();
    });
    EXPECT_FALSE(mItem->DoCancelProgress());
    EXPECT_EQ(mItem->GetProgressState(), kCancelled);
    EXPECT_TRUE(mItem->DoCancelProgress());
    EXPECT_EQ(TakeLog(), (Texts{"cancel", "cancel"}));
}

// An item at its maximum is cancelled like any other, whatever its job answers and also when it got there while its job
// was asked, and the category's removal of cancelled jobs takes it.
TEST_F(ProgressItemTest, CancelsADoneItemWhateverTheJobAnswers) {
    enum class Job { kNone, kAgrees, kRefuses };
    const auto category = std::make_shared<ProgressCategory>("jobs", "Jobs");
    for (const Job job : {Job::kNone, Job::kAgrees, Job::kRefuses}) {
        for (const bool whileAsked : {false, true}) {
            // Without a callback there is no moment at which the item could finish while being
            // asked. That leaves 1 + 2 + 2 = 5 items for the category.
            if (whileAsked && job == Job::kNone) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "job " << int(job) << (whileAsked ? ", done while asked" : ""));
            const ProgressItemP item = category->CreateProgressItem("Job");
            const auto end = [&] { item->SetProgress(10, 10, {}, {}); };
            if (!whileAsked) {
                end();
            }
            if (job != Job::kNone) {
                item->SetProgressItemCancelationNotificationFxn([&](const ProgressItemP&) {
                    if (whileAsked) {
                        // The worker finishes the item and is joined before the job answers. If
                        // DoCancelProgress held a lock that SetProgress needs, this join would
                        // hang.
                        std::jthread(end).join();
                    }
                    return job == Job::kAgrees;
                });
            }
            EXPECT_EQ(item->DoCancelProgress(), job != Job::kRefuses);
            EXPECT_EQ(item->GetProgressState(), kCancelled);
            EXPECT_TRUE(item->IsComplete());
            // The callback refers to variables of this loop pass, while the category keeps the
            // item beyond it.
            item->SetProgressItemCancelationNotificationFxn(nullptr);
        }
    }
    ASSERT_EQ(category->GetProgressItems().size(), 5U);
    category->RemoveCancelledJobs();
    EXPECT_TRUE(category->GetProgressItems().empty());
}

// Without a callback the request is sent to the station but the state stays kNormal. With one, the
// item takes whatever the callback leaves in ioState, here kWaiting instead of kResumed. Pausing a
// paused item sends the message again without asking the callback, so there are three "pause"
// entries, yet one call before the resume.
TEST_F(ProgressItemTest, TakesTheStateThatThePauseCallbackLeaves) {
    ObserveRequests();
    Request(kPaused);
    EXPECT_EQ(mItem->GetProgressState(), kNormal);

    int calls = 0;
    mItem->SetProgressItemPauseResumeNotificationFxn([&](const ProgressItemP&, ProgressState& ioState) {
        ++calls;
        ioState = ioState == kResumed ? kWaiting : ioState;
    });
    Request(kPaused);
    Request(kPaused);
    EXPECT_EQ(mItem->GetProgressState(), kPaused);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Request(kResumed), kWaiting);
    EXPECT_EQ(mItem->GetProgressState(), kWaiting);
    EXPECT_EQ(TakeLog(), (Texts{"pause", "pause", "pause", "resume"}));
}

// The callback leaves its argument alone while a worker marks the item failed. The request must
// neither overwrite that failure nor report the requested state to the caller.
TEST_F(ProgressItemTest, AJobThatFailsWhileBeingAskedStaysFailed) {
    mItem->SetProgressItemPauseResumeNotificationFxn([](const ProgressItemP& inItem, ProgressState&) {
        std::jthread([&] { inItem->SetProgressState(kFailed); }).join();
    });
    for (const ProgressState request : {kPaused, kResumed}) {
        mItem->SetProgressState(kNormal);
        EXPECT_EQ(Request(request), kFailed);
        EXPECT_EQ(mItem->GetProgressState(), kFailed);
    }
}

TEST_F(ProgressItemTest, RefusesRequestsOffTheMainThreadAndForTheNormalState) {
    ObserveRequests();
    // kWaiting differs from each requested state, so a request that got through would be visible.
    mItem->SetState({.mProgressState = kWaiting});
    mItem->SetProgressItemPauseResumeNotificationFxn([](const ProgressItemP&, ProgressState&) {});
    std::jthread([&] {
        // The refused call still returns true, so the return value does not prove that the item
        // was cancelled.
        EXPECT_TRUE(mItem->DoCancelProgress());
        Request(kPaused);
    }).join();
    Request(kNormal);

    EXPECT_EQ(TakeAssertions(), (Texts{"ProgressItem::DoCancelProgress not called from main thread!",
                                       "ProgressItem::DoPauseOrResumeProgress not called from main thread!",
                                       "ioProgressState != ProgressState::kNormal"}));
    EXPECT_EQ(mItem->GetProgressState(), kWaiting);
    EXPECT_EQ(TakeLog(), Texts());
}

class MultiProgressItemTest : public ProgressTest {
protected:
    // "value/maximum", once the changes on their way have arrived.
    std::string GetFraction() {
        // Sub-item changes reach the aggregate through the main thread. Call this before reading
        // its title, tool tip or times as well.
        qeltest::PumpMainThread();
        return testing::PrintToString(mMulti->GetValue()) + "/" + testing::PrintToString(mMulti->GetMaxValue());
    }

    std::shared_ptr<MultiProgressItem> mMulti = std::make_shared<MultiProgressItem>("All");
    const ProgressItemP mFirst = MakeItem("First", 3, 10);
    const ProgressItemP mSecond = MakeItem("Second", 1, 2);
};

TEST_F(MultiProgressItemTest, MirrorsASingleSubItem) {
    mMulti->SetProgressItemChangedNotificationFxn(MakeListener("multi"));
    // Null, a finished item and an empty aggregate add nothing to track, and removing an item that
    // was not added has no effect. The aggregate therefore stays ended and silent.
    mMulti->AddProgressItems({nullptr, MakeItem("Done", 1, 1), std::make_shared<MultiProgressItem>()});
    mMulti->RemoveProgressItem(mFirst);
    EXPECT_TRUE(mMulti->IsCompleteOrCancelled());
    EXPECT_EQ(TakeLog(), Texts());

    mMulti->AddProgressItem(mFirst);
    // Adding the same item twice counts once, so a single announcement is expected. One sub-item
    // is mirrored with its own title and raw 3/10 rather than a fraction of 1.
    mMulti->AddProgressItem(mFirst);
    EXPECT_EQ(TakeLog(), Texts{"multi:"});
    EXPECT_EQ(GetFraction(), "3/10");
    EXPECT_EQ(mMulti->GetTitle(), u"First");
    EXPECT_FALSE(mMulti->IsCompleteOrCancelled());

    mMulti->RemoveProgressItem(mFirst);
    EXPECT_EQ(GetFraction(), "0/0");
    EXPECT_TRUE(mMulti->IsCompleteOrCancelled());
}

// With several sub-items, each one that has a maximum weighs 1. Here 50 of 100 gives 0.5, the
// failed item counts as a full 1 and the one without maximum adds to neither side, so the result
// is 1.5/2. The start time is the earliest among them, that of uncounted, which began a second
// before the others were added.
TEST_F(MultiProgressItemTest, AveragesSeveralAndKeepsItsFinalState) {
    const ProgressItemP uncounted = MakeItem("No maximum");
    uncounted->SetProgress(0, 0, {}, {});
    mClock.Advance(1s);
    mMulti->AddProgressItems({mFirst, mSecond, uncounted});

    mFirst->SetProgress(50, 100, u"Half", u"Tip");
    mSecond->SetProgressState(kFailed);
    EXPECT_EQ(GetFraction(), "1.5/2");
    EXPECT_EQ(mMulti->GetToolTip(), u"All\nTip");
    EXPECT_TRUE(mMulti->GetStartTime() == uncounted->GetStartTime());

    // Neither the second of these announcements nor a later change may wipe the result.
    mFirst->SetProgress(100, 100, {}, {});
    mFirst->SetStatusMessage(u"Done");
    EXPECT_EQ(GetFraction(), "2/2");
    uncounted->SetProgress(1, 2, u"Late", {});
    EXPECT_EQ(GetFraction(), "2/2");
    // Reaching the final state released the sub-items, which is why the late change to 1 of 2 had
    // no effect.
    EXPECT_EQ(uncounted.use_count(), 1);

    // Adding an item after the end starts afresh: uncounted alone is mirrored, and the earlier two
    // no longer count.
    mMulti->AddProgressItem(uncounted);
    EXPECT_EQ(GetFraction(), "1/2");
}

TEST_F(MultiProgressItemTest, CancelsEverySubItem) {
    mMulti->AddProgressItem(mFirst);
    EXPECT_FALSE(mMulti->SupportsCancelation());
    // This job refuses, and sits one level down in a nested aggregate. The outer cancel must still
    // return true and leave both levels cancelled.
    mSecond->SetProgressItemCancelationNotificationFxn([](const ProgressItemP&) { return false; });
    const auto inner = std::make_shared<MultiProgressItem>();
    inner->AddProgressItem(mSecond);
    mMulti->AddProgressItem(inner);

    EXPECT_TRUE(mMulti->DoCancelProgress());
    qeltest::PumpMainThread();
    for (const ProgressItemP& item : {mFirst, mSecond, ProgressItemP(inner), ProgressItemP(mMulti)}) {
        EXPECT_EQ(item->GetProgressState(), kCancelled);
    }
    EXPECT_FALSE(mMulti->SupportsCancelation());
}

TEST_F(MultiProgressItemTest, AnAnnouncementUnderWayReachesNeitherAResetNorADeadItem) {
    // The listener calls through this variable, so reassigning it changes what happens in the
    // middle of the next announcement. An item's own listeners run before its station, so the
    // aggregate is reset or destroyed before the change gets to it. After the reset it keeps the
    // 3/10 it took when the item was added, not 4/10.
    std::function<void()> interfere = [&] { mMulti->ResetProgressItems(); };
    mFirst->SetProgressItemChangedNotificationFxn(
        Share<ProgressItemValueChangedNotificationFxn>([&](const ProgressItemP&, const UTF16String&) { interfere(); }));
    mMulti->AddProgressItem(mFirst);
    mFirst->SetProgress(4, 10, u"Reset", {});
    EXPECT_EQ(GetFraction(), "3/10");

    mMulti->AddProgressItem(mFirst);
    const std::weak_ptr<ProgressItem> weak = mMulti;
    interfere = [&] { mMulti.reset(); };
    mFirst->SetProgress(5, 10, u"Gone", {});
    qeltest::PumpMainThread();
    EXPECT_TRUE(weak.expired());
}

TEST_F(MultiProgressItemTest, MayLiveAndDieOnAWorkerWhileItsSubItemsAnnounce) {
    std::atomic<bool> done = false;
    // Odd rounds destroy the aggregate with its sub-items still attached, even rounds detach them
    // first. Meanwhile the main thread pumps, so queued updates can meet an aggregate that is
    // already gone.
    const std::jthread worker([&] {
        for (int round = 0; round < 500; ++round) {
            const auto multi = std::make_shared<MultiProgressItem>();
            multi->AddProgressItems({mFirst, mSecond});
            mFirst->NotifyValueChanged({});
            if (round % 2 == 0) {
                multi->ResetProgressItems();
            }
        }
        done = true;
    });
    ASSERT_TRUE(qeltest::PumpUntil([&] { return done.load(); }));
    qeltest::PumpMainThread();
    // After the last pump the fixture must be the sole owner; a higher count would mean that a
    // dead aggregate or a queued update still holds the item.
    EXPECT_EQ(mFirst.use_count(), 1);
}

class UniformCollectionTest : public ProgressTest {
protected:
    // "status|value"
    std::string GetDisplay() const {
        const ProgressItemP item = mCollection.GetProgressItem();
        return UTF16to8(item->GetStatusMessage()) + "|" + testing::PrintToString(item->GetNormalizedValue());
    }

    // Returns what is on display, which may lag behind the count when the update was throttled.
    std::string Complete(std::uint32_t inCount) {
        mCollection.SubItemCompleted(inCount);
        return GetDisplay();
    }

    // The "@1" is part of the title and must come through literally, as the "Copy @1: 3 of 10"
    // expected below shows.
    UniformCollectionProgressItem mCollection{nullptr, u"Copy @1", 10};
};

// The second completion comes after 333 ms, just under a third of a second, and stays hidden; one
// more millisecond lets the third show. The last six bring the count from 4 to 10 and are shown at
// once because the collection is complete.
TEST_F(UniformCollectionTest, UpdatesForTheFirstTheLastAndThreeTimesASecond) {
    EXPECT_EQ(Complete(1), "1 of 10|0.1");
    mClock.Advance(333ms);
    EXPECT_EQ(Complete(1), "1 of 10|0.1");
    mClock.Advance(1ms);
    EXPECT_EQ(Complete(1), "3 of 10|0.3");
    EXPECT_EQ(Complete(1), "3 of 10|0.3");
    EXPECT_EQ(Complete(6), "Complete (10 of 10)|1");
}

TEST_F(UniformCollectionTest, ShowsTheTitleAndGroupsOfSubItems) {
    mCollection.SetDisplayTitle(true);
    mCollection.SetNumSubItemsPerItem(4);
    // The total is now 10 + 30 = 40 sub-items, or 10 groups of 4. Fourteen completed show as 3
    // whole groups, while the value uses the exact 14 / 40 = 0.35.
    mCollection.IncreaseNumSubItems(30);
    mClock.Advance(1s);
    EXPECT_EQ(Complete(14), "Copy @1: 3 of 10|0.35");
    // Cancelling shows the full count in plain sub-items, without title or grouping. The next 26
    // bring the 14 to 40, and the grouped text returns.
    mCollection.Cancel();
    EXPECT_EQ(GetDisplay(), "40 of 40|1");
    EXPECT_EQ(Complete(26), "Copy @1: Complete (10 of 10)|1");
}

// With a total of 0, a count of 0 matches it and reads as complete, while 1 of 0 does not. The
// value is 0 in both cases instead of the result of a division by zero.
TEST_F(UniformCollectionTest, ZerosAssertAndDivideNothing) {
    mCollection.SetNumSubItemsPerItem(0);
    mCollection.SetNumSubItems(0);
    EXPECT_EQ(Complete(0), "Complete (0 of 0)|0");
    EXPECT_EQ(Complete(1), "1 of 0|0");
    EXPECT_EQ(TakeAssertions(), (Texts{"inNumSubItemsPerItem > 0", "numSubItems > 0", "numSubItems > 0"}));
}

} // namespace
} // namespace qelappsupport::utility

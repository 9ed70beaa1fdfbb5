/*
 * Tests categories of progress items and the container they announce to, mainly through the one
 * container of the process. The fixture records each announcement twice, from the listeners in the
 * log and from the station's observers in mMessages, and TakeAnnouncements compares and empties
 * both. Assertions raised on purpose are collected and compared by their text. As the container
 * outlives each test, TearDown has to empty it and reset its overall item.
 */
#include <qelappsupport/utility/progress/model/ProgressCategory.h>

#include <qelappsupport/utility/progress/model/MultiProgressItem.h>
#include <qelappsupport/utility/progress/model/ProgressCategoryContainer.h>
#include <qelappsupport/utility/progress/model/UniformCollectionProgressItem.h>
#include <qelappsupport/utility/progress/model/tests/ProgressTest.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <thread>

namespace qelappsupport::utility {
namespace {

using enum ProgressState;
using Container = ProgressCategoryContainer;
using qelcore::Guid;

// Logs what the container's listeners hear: "+ID" and "-ID" for categories, "+title" and "-title" for items. The
// observers of its station must hear the same.
class ProgressCategoryTest : public ProgressTest {
protected:
    void SetUp() override {
        mContainer.SetContainerChangedNotificationFxn(MakeCategoryListener("+"), MakeCategoryListener("-"));
        mContainer.SetCategoryChangedNotificationFxn(MakeItemListener("+"), MakeItemListener("-"));
        ObserveContainer<ProgressCategoryAddedMessage>("+");
        ObserveContainer<ProgressCategoryRemovedMessage>("-");
        ObserveContainer<ProgressItemAddedMessage>("+");
        ObserveContainer<ProgressItemRemovedMessage>("-");
    }

    void TearDown() override {
        ProgressTest::TearDown();
        // A test may have left this on, and the next one uses the same container.
        mContainer.PreventDeletingEntries(false);
        mContainer.SetProgressCategories({});
        // That announces nothing, so the overall item, the process's too, would count this test's unfinished jobs in
        // the next one's total.
        std::static_pointer_cast<MultiProgressItem>(mContainer.GetOverallProgressItem())->ResetProgressItems();
    }

    // Empties both records, so the next call returns only what was announced since. Tests that log
    // other things as well, or use a container of their own, take the log directly, because the
    // two records would differ.
    Texts TakeAnnouncements() {
        const Texts heard = TakeLog();
        EXPECT_EQ(std::exchange(mMessages, {}), heard);
        return heard;
    }

    Container::SharedContainerChangedNotificationFxn MakeCategoryListener(const std::string& inSign) {
        return Share<Container::ContainerChangedNotificationFxn>(
            [=, this](const ProgressCategoryP& inCategory) { Log(inSign + inCategory->GetCategoryID()); });
    }

    Container::SharedCategoryChangedNotificationFxn MakeItemListener(const std::string& inSign) {
        return Share<Container::CategoryChangedNotificationFxn>(
            [=, this](const ProgressCategoryP&, const ProgressItemP& inItem) {
                Log(inSign + UTF16to8(inItem->GetTitle()));
            });
    }

    template <typename Message>
    void ObserveContainer(const std::string& inSign) {
        Observe<Message>(mContainer.GetStationID(), [=, this](const Message& inMessage) {
            // Decided at compile time, and the branch not taken is not instantiated. One template
            // can thus serve messages about items and messages about categories, which have no
            // mProgressItem.
            if constexpr (requires { inMessage.mProgressItem; }) {
                mMessages.push_back(inSign + UTF16to8(inMessage.mProgressItem->GetTitle()));
            } else {
                mMessages.push_back(inSign + inMessage.mProgressCategory->GetCategoryID());
            }
        });
    }

    // IDs made here differ in this byte alone, so it decides the order of the items in a category.
    static Guid MakeID(std::uint8_t inFirstByte) { return Guid(Guid::Bytes{inFirstByte}); }

    // One item of each kind, in this order. "kept" is done and does not support removal.
    ProgressCategoryP MakeMixedCategory() {
        const auto category = std::make_shared<ProgressCategory>("mixed", "Mixed");
        category->CreateProgressItemWithReference("waiting", MakeID(1));
        category->CreateProgressItemWithReference("running", MakeID(2))->SetProgress(1, 2, {}, {});
        category->CreateProgressItemWithReference("done", MakeID(3))->SetProgress(2, 2, {}, {});
        category->CreateProgressItemWithReference("failed", MakeID(4))->SetProgressState(kFailed);
        // Both start out as running jobs at 1 of 2. Then one is cancelled and the other finished,
        // which makes "kept" a done job.
        for (const auto& [title, id] : {std::pair("cancelled", MakeID(5)), std::pair("kept", MakeID(6))}) {
            category->CreateProgressItemWithReference(title, id)->SetProgress(1, 2, {}, {});
        }
        category->GetProgressItemFromReferenceID(MakeID(5))->DoCancelProgress();
        category->GetProgressItemFromReferenceID(MakeID(6))->SetProgress(2, 2, {}, {});
        category->GetProgressItemFromReferenceID(MakeID(6))->SetRemoveAfterComplete(false);
        // Drops the six additions, so a test sees only what it causes itself.
        TakeAnnouncements();
        return category;
    }

    // The titles, each with its status if it has one.
    static std::string Describe(const ProgressCategory& inCategory) {
        Texts texts;
        for (const ProgressItemP& item : inCategory.GetProgressItems()) {
            const auto status = item->GetStatusMessage();
            texts.push_back(UTF16to8(item->GetTitle() + (status.empty() ? u"" : u"(" + status + u")")));
        }
        return fmt::to_string(fmt::join(texts, " "));
    }

    Container& mContainer = *Container::GetInstance();
    // Not listed in the container, yet its items are announced there. Many tests rely on that.
    const ProgressCategoryP mCategory = std::make_shared<ProgressCategory>("id", "Title");
    Texts mMessages;
};

// 0x7f and 0x80 show that bytes are compared as unsigned: as signed ones, 0x80 would be negative
// and come first. Replacing "old" by an item of the same ID announces "+new" but no "-old".
TEST_F(ProgressCategoryTest, KeepsOneItemForEachReferenceIDInTheirOrder) {
    const ProgressItemP replaced = mCategory->CreateProgressItemWithReference("old", MakeID(0x80));
    mCategory->CreateProgressItemWithReference("low", MakeID(0x7f));
    mCategory->CreateProgressItemWithReference("new", MakeID(0x80));
    EXPECT_FALSE(mCategory->HasProgressItem(replaced));
    mCategory->RemoveProgressItem(replaced);
    // The category is not empty, which raises an assertion, and its items stay. The replaced item
    // shares its ID with "new" and loses to it, null is skipped, and "set" is added without an
    // announcement.
    mCategory->SetProgressItems({replaced, nullptr, std::make_shared<ProgressItem>("set", MakeID(1))});
    mCategory->AddProgressItem(nullptr);
    mCategory->RemoveProgressItem(nullptr);

    EXPECT_EQ(Describe(*mCategory), "set low new");
    EXPECT_EQ(TakeAnnouncements(), (Texts{"+old", "+low", "+new"}));
    // In order: removing the replaced item, setting items on a filled category, adding null and
    // removing null.
    EXPECT_EQ(TakeAssertions(), (Texts{"hasRemoved", "mProgressItems.empty()", "inProgressItem", "hasRemoved"}));
}

// A failed job counts both as done and as cancelled, so two of the removals take it. "kept" goes
// with the done jobs but survives StoppedProgress. Under prevention the items all stay: a waiting
// one is marked by RemoveWaitingJobs, and StoppedProgress still announces its removal.
TEST_F(ProgressCategoryTest, GroupRemovalsTakeTheirKindOfJob) {
    const std::string all = "waiting running done failed cancelled kept";
    const struct {
        void (ProgressCategory::*mRemove)();
        bool mIsPrevented;
        std::string mLeft;
        Texts mAnnounced;
    } cases[] = {
        {&ProgressCategory::RemoveDoneJobs, false, "waiting running cancelled", {"-done", "-failed", "-kept"}},
        {&ProgressCategory::RemoveCancelledJobs, false, "waiting running done kept", {"-failed", "-cancelled"}},
        {&ProgressCategory::RemoveWaitingJobs, false, "running done failed cancelled kept", {"-waiting"}},
        {&ProgressCategory::StoppedProgress, false, "kept", {"-waiting", "-running", "-done", "-failed", "-cancelled"}},
        {&ProgressCategory::RemoveDoneJobs, true, all, {}},
        {&ProgressCategory::RemoveCancelledJobs, true, all, {}},
        {&ProgressCategory::RemoveWaitingJobs,
         true,
         "waiting(Quit waiting item) running done failed cancelled kept",
         {}},
        {&ProgressCategory::StoppedProgress, true, all, {"-waiting"}},
    };
    for (const auto& row : cases) {
        // The difference of the pointers is the row's index, which names the failing row in the
        // output.
        SCOPED_TRACE(&row - cases);
        const ProgressCategoryP category = MakeMixedCategory();
        category->PreventDeletingItems(row.mIsPrevented);
        // std::invoke accepts a smart pointer as the object of a member function.
        std::invoke(row.mRemove, category);
        EXPECT_EQ(Describe(*category), row.mLeft);
        EXPECT_EQ(TakeAnnouncements(), row.mAnnounced);
        // Only StoppedProgress ends the running state of the category, also when its items may not
        // be deleted.
        EXPECT_EQ(category->IsProgressRunning(), row.mRemove != &ProgressCategory::StoppedProgress);
    }
}

// Item 6 does not support removal, so it stays and raises the assertion. With prevention on, the
// running item 2 is marked as failed with a text, while item 3, already done, is left as it is.
// Neither is announced.
TEST_F(ProgressCategoryTest, RemovesOneItemOrMarksItWhenPrevented) {
    const ProgressCategoryP category = MakeMixedCategory();
    const auto remove = [&](std::uint8_t inID) {
        category->RemoveProgressItem(category->GetProgressItemFromReferenceID(MakeID(inID)));
    };
    remove(1);
    remove(6);
    category->PreventDeletingItems(true);
    remove(2);
    remove(3);
    EXPECT_EQ(Describe(*category), "running(Unexpected quit) done failed cancelled kept");
    EXPECT_EQ(category->GetProgressItems().front()->GetProgressState(), kFailed);
    EXPECT_EQ(TakeAnnouncements(), Texts{"-waiting"});
    EXPECT_EQ(TakeAssertions(), Texts{"hasRemoved"});
    EXPECT_TRUE(category->IsProgressRunning());

    // Taking the last item out ends the running state, which the category above kept because it
    // still had items.
    mCategory->RemoveProgressItem(mCategory->CreateProgressItem(u"only"));
    EXPECT_FALSE(mCategory->IsProgressRunning());
}

TEST_F(ProgressCategoryTest, CancelsAWaitingJobOnTheMainThreadBeforeAnnouncingItsRemoval) {
    mCategory->CreateProgressItem("job")->SetProgressItemCancelationNotificationFxn([this](const ProgressItemP&) {
        Log("cancelled");
        return true;
    });
    // The main thread sits in join() while the worker removes the job, so the removal must not
    // wait for it. The callback runs once the main thread is free, and "-job" has to follow it.
    std::jthread([&] { mCategory->RemoveWaitingJobs(); }).join();
    EXPECT_EQ(TakeLog(), (Texts{"+job", "cancelled", "-job"}));
}

TEST_F(ProgressCategoryTest, WhatAReplacedItemOwnsMayCallBackAsItDies) {
    bool calledBack = false;
    // A shared_ptr made from null with a deleter still runs the deleter when its last owner goes.
    // That reports the moment the old callback dies.
    std::shared_ptr<void> owned(nullptr, [&](void*) { calledBack = mCategory->HasJobs(); });
    // Nothing else may hold the old item when it is replaced. This keeps it out of the overall
    // item, and TakeAnnouncements below clears the recorded announcements.
    mCategory->SetShowInHeaderBar(false);
    mCategory->CreateProgressItemWithReference("old", MakeID(1))
        ->SetProgressItemCancelationNotificationFxn([owned = std::move(owned)](const ProgressItemP&) { return true; });
    TakeAnnouncements();
    // The deleter asks HasJobs in the middle of this call. The test would hang if the old item
    // died under a lock that HasJobs needs.
    mCategory->CreateProgressItemWithReference("new", MakeID(1));
    EXPECT_TRUE(calledBack);
}

// Values and maximums are summed before dividing: 50 + 0.25 + 0 over 100 + 1 + 1. An average of
// the three fractions would give 0.25 instead. A start value of 0 leaves the item unstarted, and
// without a category no item is made.
TEST_F(ProgressCategoryTest, WeighsItemsByTheirMaximums) {
    EXPECT_EQ(mCategory->GetValue(), 0);
    mCategory->AddProgressItem(MakeItem("", 50, 100));
    EXPECT_TRUE(CreateOptionalProgressItem(mCategory, u"", 0.25F)->IsInProgress());
    EXPECT_FALSE(CreateOptionalProgressItem(mCategory, u"", 0)->IsInProgress());
    EXPECT_EQ(CreateOptionalProgressItem(nullptr, u"", 1), nullptr);
    EXPECT_FLOAT_EQ(mCategory->GetValue(), 50.25F / 102);
}

TEST_F(ProgressCategoryTest, HasTwoColumnCaptions) {
    using enum ProgressCategoryColumnIndex;
    qelcore::UTF16String name;
    EXPECT_TRUE(mCategory->SetColumnName(kSecondColumn, u"Size"));
    EXPECT_TRUE(mCategory->GetColumnName(kSecondColumn, name));
    // A column without a caption is an ordinary false, while the indexes 2 and -1 also raise an
    // assertion. None of the failures touches the output string, which still reads "Size" at the
    // end.
    EXPECT_FALSE(mCategory->GetColumnName(kFirstColumn, name));
    EXPECT_FALSE(mCategory->SetColumnName(ProgressCategoryColumnIndex{2}, u"None"));
    EXPECT_FALSE(mCategory->GetColumnName(ProgressCategoryColumnIndex{-1}, name));
    EXPECT_EQ(name, u"Size");
    EXPECT_EQ(TakeAssertions(), (Texts{"ProgressCategory::SetColumnName - Index out of range.",
                                       "ProgressCategory::GetColumnName - Index out of range."}));
}

TEST_F(ProgressCategoryTest, ACopyTakesOnlyTheTitleAndTheFlags) {
    mCategory->CreateProgressItem("job");
    mCategory->SetShowInHeaderBar(false);
    mCategory->SetShowOnlyStatusColumn(true);
    const ProgressCategory copy(*mCategory);
    EXPECT_EQ(copy.GetTitle(), u"Title");
    // The copy counts as running although it has no jobs.
    EXPECT_TRUE(copy.IsProgressRunning() && copy.GetShowOnlyStatusColumn() && !copy.GetShowInHeaderBar());
    EXPECT_EQ(copy.GetCategoryID(), "");
    EXPECT_FALSE(copy.HasJobs());
}

using ProgressContainerTest = ProgressCategoryTest;

// In UTF-8 "é" starts with 0xC3, after "B" (0x42) and "a" (0x61), so it is listed last. An empty
// title is replaced by the ID, and the title passed for a category that exists is ignored.
// Announcements keep the order of creation.
TEST_F(ProgressContainerTest, CreatesEachCategoryOnceAndListsThemInByteOrder) {
    const ProgressCategoryP untitled = mContainer.GetOrCreateProgressCategory(u"é", u"");
    const ProgressCategoryP titled = mContainer.GetOrCreateProgressCategory("a", "Title");
    const ProgressCategoryP capital = mContainer.GetOrCreateProgressCategory("B", u"");
    EXPECT_EQ(mContainer.GetOrCreateProgressCategory("é", "Other"), untitled);
    EXPECT_EQ(untitled->GetTitle() + titled->GetTitle(), u"éTitle");
    EXPECT_EQ(mContainer.GetProgressCategories(), (Container::ProgressCategories{capital, titled, untitled}));
    EXPECT_EQ(TakeAnnouncements(), (Texts{"+é", "+a", "+B"}));
}

TEST_F(ProgressContainerTest, AnnouncesOnlyARemovalByIdentity) {
    const qeltest::TraceRecorder trace("qelsupport.utility.progress", 7);
    const ProgressCategoryP category = mContainer.GetOrCreateProgressCategory("id", "T");
    // It has the ID of the listed category but is another object, so nothing is removed or
    // announced.
    mContainer.RemoveProgressCategory(mCategory);
    mContainer.RemoveProgressCategory(ProgressCategoryP());
    mContainer.RemoveProgressCategory(category);
    // Fills the container without an announcement. The null entry is not kept, as the container is
    // empty once "id" is removed.
    mContainer.SetProgressCategories({{"id", category}, {"null", nullptr}});
    // Removal by ID is traced but not announced, so the only "-id" comes from the removal by
    // pointer.
    mContainer.RemoveProgressCategory(u"id");

    EXPECT_TRUE(mContainer.GetProgressCategories().empty());
    EXPECT_EQ(TakeAnnouncements(), (Texts{"+id", "-id"}));
    EXPECT_EQ(trace.Text(),
              fmt::format(
                  R"(GetOrCreateProgressCategory(): categoryID == "id", title=="T", progressCategory == {0}, created: 1
RemoveProgressCategory(): failed to find and remove category. title=="Title", inProgressCategory == {1}
RemoveProgressCategory(): failed to find and remove category. title=="", inProgressCategory == 0x0
RemoveProgressCategory(): categoryID == "id", title=="T", inProgressCategory == {0}
RemoveProgressCategory(): categoryID == "id"
)",
                  fmt::ptr(category.get()), fmt::ptr(mCategory.get())));
}

// Prevention has to reach a category made before it was switched on and one made after. While it
// holds, neither the done jobs nor the categories can be removed. Once it is lifted, one done job
// leaves each category.
TEST_F(ProgressContainerTest, PreventionCoversPresentAndLaterCategories) {
    const ProgressCategoryP before = mContainer.GetOrCreateProgressCategory("before", "");
    mContainer.PreventDeletingEntries(true);
    const ProgressCategoryP after = mContainer.GetOrCreateProgressCategory("after", "");
    before->AddProgressItem(MakeItem("", 1, 1));
    after->AddProgressItem(MakeItem("", 1, 1));
    TakeAnnouncements();

    mContainer.RemoveDoneJobs();
    mContainer.RemoveProgressCategory(before);
    mContainer.RemoveProgressCategory("after");
    EXPECT_EQ(mContainer.GetProgressCategories().size(), 2U);
    EXPECT_EQ(TakeAnnouncements(), Texts());

    mContainer.PreventDeletingEntries(false);
    mContainer.RemoveDoneJobs();
    EXPECT_EQ(TakeAnnouncements().size(), 2U);
}

TEST_F(ProgressContainerTest, PutsQuestionsAndOrdersToItsCategories) {
    const auto describeJobs = [&] {
        return std::string(mContainer.HasProgressRunning() ? " running" : "") +
               (mContainer.HasWaitingJobs() ? " waiting" : "") + (mContainer.HasPendingJobs() ? " pending" : "") +
               (mContainer.HasDoneJobs() ? " done" : "");
    };
    const ProgressCategoryP first = mContainer.GetOrCreateProgressCategory("a", "");
    const ProgressCategoryP second = mContainer.GetOrCreateProgressCategory("b", "");
    EXPECT_EQ(describeJobs(), "");
    const ProgressItemP item = second->CreateProgressItem("job");
    EXPECT_EQ(describeJobs(), " running waiting pending");
    item->SetProgress(1, 2, {}, {});
    // Tells the two kinds apart: RemoveWaitingJobs takes this one and leaves "job", which has
    // started.
    second->CreateProgressItem("never started");
    mContainer.RemoveWaitingJobs();
    EXPECT_EQ(describeJobs(), " running pending");
    item->SetProgress(2, 2, {}, {});
    // Running describes the category, which still holds an item, so it stays true when no job is
    // pending.
    EXPECT_EQ(describeJobs(), " running done");

    // The item is now in both categories. Removing it through the container takes it out of the
    // first one only, so it can still be found by its ID in the second.
    first->AddProgressItem(item);
    mContainer.RemoveProgressItem(item);
    EXPECT_FALSE(first->HasJobs());
    EXPECT_EQ(mContainer.GetProgressItemFromReferenceID(item->GetReferenceID()), item);
    EXPECT_EQ(mContainer.GetProgressItemFromReferenceID(MakeID(1)), nullptr);
}

TEST_F(ProgressContainerTest, ListenersCanBeRemovedOrEmptied) {
    const auto twice = MakeItemListener("twice ");
    const auto emptied = MakeItemListener("emptied ");
    mContainer.SetCategoryChangedNotificationFxn(twice, nullptr);
    // Registers the same listener for additions a second time. The removal below takes one of the
    // two registrations away, so "twice job" is heard once. Its second argument was never a
    // listener for removals and matches nothing.
    mContainer.SetCategoryChangedNotificationFxn(twice, emptied);
    mContainer.RemoveCategoryChangedNotificationFxn(twice, twice);
    *emptied = nullptr;

    mCategory->RemoveProgressItem(mCategory->CreateProgressItem("job"));
    EXPECT_EQ(TakeLog(), (Texts{"+job", "twice job", "-job"}));
    mContainer.DeleteEmptyNotifications();
    // Only the test's own pointer is left, so the container has let go of the emptied listener.
    EXPECT_EQ(emptied.use_count(), 1);
}

// Off the main thread the call raises an assertion and leaves "+job" out, but it still posts the
// message and counts the item in the overall one. The container is a local one, so it is called
// directly: mCategory announces to the process's container.
TEST_F(ProgressContainerTest, AnAnnouncementOffTheMainThreadLeavesOutOnlyTheListeners) {
    Container container;
    container.SetCategoryChangedNotificationFxn(MakeItemListener("+"), nullptr);
    Observe<ProgressItemAddedMessage>(container.GetStationID(), [this](const auto&) { Log("message"); });
    EXPECT_EQ(container.GetOverallProgressItem()->GetTitle(), u"Total Progress");

    std::jthread([&] { container.OnNotifyProgressItemAdded(mCategory, MakeItem("job", 3, 10)); }).join();
    EXPECT_EQ(TakeAssertions(),
              Texts{"ProgressCategoryContainer::OnNotifyProgressItemAdded not called from main thread!"});
    EXPECT_EQ(TakeLog(), Texts{"message"});
    EXPECT_EQ(container.GetOverallProgressItem()->GetValue(), 3);
}

TEST_F(ProgressContainerTest, TheOverallItemFollowsTheHeaderBarCategories) {
    Container container;
    const ProgressItemP overall = container.GetOverallProgressItem();
    const ProgressItemP shown = MakeItem("shown", 3, 10);
    container.OnNotifyProgressItemAdded(mCategory, shown);
    // Hides the category after "shown" was counted. The next item is left out, so the maximum
    // stays 10, yet removing "shown" must still take its 10 away.
    mCategory->SetShowInHeaderBar(false);
    container.OnNotifyProgressItemAdded(mCategory, MakeItem("hidden", 1, 2));
    EXPECT_EQ(overall->GetMaxValue(), 10);
    container.OnNotifyProgressItemRemoved(mCategory, shown);
    EXPECT_EQ(overall->GetMaxValue(), 0);
}

// Each job has 4 * 50 = 200 parts, and each worker takes 300 steps in turn over the six jobs.
// Updates, completions and removals of the same items thus meet on different threads.
TEST_F(ProgressContainerTest, WorkersInTwoCategoriesAndEveryObserverAgree) {
    constexpr int kWorkers = 4;
    constexpr int kJobs = 6;
    constexpr int kStepsPerWorker = 50;

    // Every worker takes part in every job, so the jobs exist first.
    std::deque<UniformCollectionProgressItem> jobs;
    std::map<ProgressItemP, std::string> lastHeard;
    std::map<ProgressItemP, std::string> lastPosted;
    for (int job = 0; job < kJobs; ++job) {
        const ProgressCategoryP category = mContainer.GetOrCreateProgressCategory(job % 2 ? "odd" : "even", "");
        const ProgressItemP item = jobs.emplace_back(category, u"job", kWorkers * kStepsPerWorker).GetProgressItem();
        // Starts the item at 0 of 1 before the workers run, so it is neither waiting nor at its
        // maximum.
        item->SetProgress(0, 1, {}, {});
        item->SetProgressItemChangedNotificationFxn(Share<ProgressItemValueChangedNotificationFxn>(
            [&](const ProgressItemP& inItem, const auto& inText) { lastHeard[inItem] = UTF16to8(inText); }));
        Observe<ProgressItemValueChangedMessage>(item->GetStationID(), [&](const auto& inMessage) {
            lastPosted[inMessage.mProgressItem] = UTF16to8(inMessage.mStatusMessage);
        });
    }
    // Two categories and one item for each job.
    EXPECT_EQ(TakeAnnouncements().size(), 2U + kJobs);

    // Declared before the workers, as the jobs are. A jthread joins when it is destroyed, so both
    // outlive the threads even if the assertion below ends the test early.
    std::atomic<int> finished = 0;
    std::vector<std::jthread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&] {
            for (int step = 0; step < kJobs * kStepsPerWorker; ++step) {
                jobs[step % kJobs].SubItemCompleted(1);
                // Called after each step by each worker, so several threads may find the same
                // finished job at once.
                mContainer.RemoveDoneJobs();
            }
            ++finished;
        });
    }
    // Joining here would block the main thread, which has to deliver the callbacks and messages.
    ASSERT_TRUE(qeltest::PumpUntil([&] { return finished == kWorkers; }));

    // Six removals for six jobs: none is missed or announced twice.
    EXPECT_EQ(TakeAnnouncements(), Texts(kJobs, "-job"));
    EXPECT_EQ(lastHeard, lastPosted);
    for (const auto& job : jobs) {
        // The last text heard is the completed one, so neither throttling nor a slower thread has
        // hidden it.
        EXPECT_EQ(lastHeard[job.GetProgressItem()], "Complete (200 of 200)");
    }
    // Finished jobs still count in the overall item after they have left their categories, so it
    // ends at its full value.
    EXPECT_EQ(mContainer.GetOverallProgressItem()->GetNormalizedValue(), 1);
    EXPECT_FALSE(mContainer.HasPendingJobs());
}

} // namespace
} // namespace qelappsupport::utility

/*
 * Checks the script view of progress jobs: C++ makes items in a category, and pieces of JavaScript
 * read, pause, cancel, remove or dump them and compare the results. Both sides work on one
 * container, which scripts know as container and C++ reaches through GetInstance(), so a change on
 * one side shows on the other. Events reach the script listeners when the main thread is pumped,
 * so a test acts, pumps and then looks at what was heard. A failed script check becomes a test
 * failure in Run(), and mAssertions counts the assertions that the host raises.
 */
#include <qelappsupport/scripting/ProgressScriptObjects.h>

#include <qelappsupport/scripting/tests/ScriptTest.h>
#include <qelappsupport/utility/progress/model/ProgressCategoryContainer.h>
#include <qelscripting/Conversions.h>

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include <thread>

namespace qelappsupport::scripting {
namespace {

using namespace utility;
using enum ProgressState;
using State = ProgressItem::ProgressItemState;

class ProgressScriptTest : public ScriptTest {
protected:
    // Items are listed in the order in which they are made.
    ProgressItemP AddItem(const State& inState) {
        // The running count becomes the last two bytes of the id, high byte first: the second item
        // ends in 0002, the 1000th (0x03E8) in 03e8. The increment sits in the first of the two
        // lines, so they cannot be swapped. Known ids let a script compare a referenceId with
        // fixed text.
        qelcore::Guid::Bytes id{};
        id[14] = ++mItemCount >> 8;
        id[15] = mItemCount & 0xff;
        const auto item = std::make_shared<ProgressItem>(inState, qelcore::Guid(id));
        item->SetState(inState); // For the creation time, which the constructor does not take.
        mCategory->AddProgressItem(item);
        return item;
    }

    ProgressItemP AddPausableItem(ProgressState inState) {
        const ProgressItemP item = AddItem({.mProgressState = inState});
        // Having such a function is what makes an item pausable; an item from AddItem() alone
        // answers false to supportsPauseAndResume(). This one leaves its state argument as it
        // came, so the requested state takes effect.
        item->SetProgressItemPauseResumeNotificationFxn([](const ProgressItemP&, ProgressState&) {});
        return item;
    }

    void SetUp() override {
        mCategory->SetShowInHeaderBar(false);
        mContext.SetGlobal("category", qelscripting::ToScript(mCategory, mContext.GetContextHdl()));
        // Runs what the set-up has queued before a test subscribes. The first test expects its
        // list to start with '+jobs/Export', so nothing about the new category itself may arrive
        // later.
        qeltest::PumpMainThread();
    }

    const ProgressCategoryP mCategory =
        ProgressCategoryContainer::GetInstance()->GetOrCreateProgressCategory("jobs", "Jöbs");
    // GoogleTest builds a new fixture for each test, so the ids start again at 1.
    int mItemCount = 0;
};

TEST_F(ProgressScriptTest, AScriptHearsWhatWorkersDoAndCancels) {
    // The listener for an added item stores it in globalThis.item and subscribes to that item's
    // own events. It can still use listen after this piece has ended, because the closure keeps it
    // alive.
    Run(R"js(
        globalThis.heard = [];
        const listen = (target, name, describe) => {
            expect(target.subscribeToEvent(name), true);
            target.addEventListener(name, event => heard.push(describe(event)));
        };
        listen(container, ProgressCategoryContainer.EVENT_PROGRESS_CATEGORY_ADDED, e => '+' + e.progressCategory.id);
        listen(container, ProgressCategoryContainer.EVENT_PROGRESS_CATEGORY_REMOVED, e => '-' + e.progressCategory.id);
        listen(container, ProgressCategoryContainer.EVENT_PROGRESS_ITEM_REMOVED, e => '-' + e.progressItem.getTitle());
        listen(container, ProgressCategoryContainer.EVENT_PROGRESS_ITEM_ADDED, ({progressCategory, progressItem}) => {
            globalThis.item = progressItem;
            listen(item, ProgressItem.EVENT_PROGRESS_ITEM_VALUE_CHANGED, e => `${e.status} ${e.progressItem.getValue()}`);
            listen(item, ProgressItem.EVENT_PROGRESS_ITEM_TITLE_CHANGED, e => 'now ' + e.title);
            listen(item, ProgressItem.EVENT_PROGRESS_ITEM_CANCELLED, e => e.progressItem.referenceId.equals(item.referenceId));
            return `+${progressCategory.id}/${item.getTitle()}`;
        });)js");

    ProgressItemP item;
    // The join makes it sound to read the pointer here. The pump that follows runs the item-added
    // listener, which has to subscribe to the item before the second worker changes it; otherwise
    // nobody would hear the new value and title.
    std::thread([&] { item = AddItem({.mTitle = u"Export"}); }).join();
    qeltest::PumpMainThread();
    std::thread([&] {
        item->SetProgress(3, 10, u"Größe", u"");
        item->SetTitle(u"Render");
        // This function returns false, and cancelProgress() is expected to give false as well. The
        // item still ends up in the cancelled state, so removeCancelledJobs() finds it.
        item->SetProgressItemCancelationNotificationFxn([](const ProgressItemP&) { return false; });
    }).join();
    qeltest::PumpMainThread();

    // Taking the entries out with splice(0) leaves heard empty, so the last check sees just the
    // events of the calls made here.
    Run(R"js(
        expect(heard.splice(0), ['+jobs/Export', 'Größe 3', 'now Render']);
        expect([item.supportsCancellation(), item.cancelProgress()], [true, false]);
        expect(item.getProgressState(), ProgressItem.PROGRESS_STATE_CANCELLED);
        expect(category.removeCancelledJobs(), true);
        expect(container.removeProgressCategory(container.getOrCreateProgressCategory('new', 'New')), true);)js");
    // The four events follow the order of the calls above. The leading true comes from the cancel
    // listener, which compares the id of the event's item with that of the remembered one.
    qeltest::PumpMainThread();
    Run("expect(heard, [true, '-Render', '+new', '-new']);");
    EXPECT_EQ(mAssertions.Count(), 0u);
}

// Numbers that are no state are refused without a change; 2 ** 32 + 1 would turn into 1, paused,
// if it were cut to 32 bits. A direct request reaches further than pausing all: it also pauses the
// waiting and the resumed item. For the item that cannot pause it returns true too, but the state
// stays 0.
TEST_F(ProgressScriptTest, PausesAndResumes) {
    // Without items there is nothing to change, and both calls return false.
    Run("expect([container.pauseAllProgressItems(), container.resumeAllProgressItems()], [false, false]);");
    AddItem({});
    for (const ProgressState state : {kNormal, kWaiting, kResumed}) {
        AddPausableItem(state);
    }
    // The digits are the item states: 0 normal, 1 paused, 2 resumed, 3 waiting. They start as
    // 0032. Pausing all changes just the normal pausable item, giving 0132, and resuming all turns
    // that 1 into 2, giving 0232. Another pause finds no normal pausable item, so it returns
    // false.
    Run(R"js(
        const items = category.getProgressItems();
        const states = () => items.map(item => item.getProgressState()).join('');
        expect(items.map(item => item.supportsPauseAndResume()), [false, true, true, true]);
        expect([container.pauseAllProgressItems(), states()], [true, '0132']);
        expect([container.resumeAllProgressItems(), states()], [true, '0232']);
        expect([container.pauseAllProgressItems(), states()], [false, '0232']);

        for (const noState of [6, -1, 1.5, NaN, 2 ** 32 + 1]) expect(items[1].pauseOrResumeProgress(noState), false);
        expect(states(), '0232');
        expect(items.map(item => item.pauseOrResumeProgress(ProgressItem.PROGRESS_STATE_PAUSED)), [true, true, true, true]);
        expect(states(), '0111');)js");
    EXPECT_EQ(mAssertions.Count(), 0u);
}

TEST_F(ProgressScriptTest, ReadsFindsAndRemoves) {
    using namespace boost::posix_time;
    const ptime noon(boost::gregorian::date(2024, 3, 9), hours(12));
    AddItem({.mStatusMessage = u"½", .mMaxValue = 4, .mValue = 1, .mCreationTime = noon, .mStartTime = noon});
    // Complete at 2 of 2, but marked to stay. Its 250 ms are written as '.250000', while the whole
    // second of the item before has no fraction.
    AddItem({.mMaxValue = 2, .mValue = 2, .mRemoveAfterComplete = false, .mCreationTime = noon + millisec(250)});
    AddItem({.mMaxValue = 2, .mValue = 2});
    // The value of the category is the sum of values over the sum of maxima: (1 + 2 + 2) / (4 + 2
    // + 2) = 5 / 8. After kept is removed by hand and the other finished item by removeDoneJobs(),
    // the running one is left. Two calls return true even with nothing left to do: the second
    // removeDoneJobs() and the second removal of the same category.
    Run(R"js(
        const [running, kept, done] = category.getProgressItems();
        const read = item => [item.getValue(), item.getMaxValue(), item.getStatusMessage(), item.creationTime,
                              item.isComplete(), item.isInProgress(), item.isPending()];
        expect(read(running), [1, 4, '½', '2024-03-09T12:00:00', false, true, true]);
        expect(read(kept), [2, 2, '', '2024-03-09T12:00:00.250000', true, false, false]);
        expect([category.id, category.getTitle(), category.getValue(), category.hasPendingJobs(), category.hasDoneJobs(),
                category.showInHeaderBar(), category.showOnlyStatusColumn()], ['jobs', 'Jöbs', 5 / 8, true, true, false, false]);
        expect([container.equals(new ProgressCategoryContainer()), container.equals(category)], [true, false]);

        const id = kept.referenceId;
        expect([`${id}`, id.equals(done.referenceId)], ['00000000-0000-0000-0000-000000000002', false]);
        for (const owner of [container, category]) expect(owner.getProgressItemFromReferenceID(id).creationTime, kept.creationTime);
        expect([category.removeProgressItem(null), category.removeProgressItem(kept)], [false, true]);
        for (const owner of [container, category]) expect(owner.getProgressItemFromReferenceID(id), null);
        expect([container.hasDoneJobs(), container.removeDoneJobs(), container.hasDoneJobs()], [true, true, false]);
        expect([category.removeDoneJobs(), category.getProgressItems().length], [true, 1]);

        expect(container.getAllProgressCategories().map(each => each.id), ['jobs']);
        expect([null, category, category].map(each => container.removeProgressCategory(each)), [false, true, true]);
        expect(container.getAllProgressCategories(), []);)js");
    // Has to come before the next piece, which raises an assertion on purpose.
    EXPECT_EQ(mAssertions.Count(), 0u);

    Run("expectError(() => container.removeProgressCategory(container), /TypeError.*inProgressCategory/);");
    EXPECT_EQ(mAssertions.Count(), 1u);
}

TEST_F(ProgressScriptTest, AnObjectThatIsBoundToNothingRaisesAnError) {
    // Objects made with new have no host object behind them, except the container, which the test
    // above finds equal to the real one. The error has to come from a getter, a method, an event's
    // property and an unbound argument alike.
    Run(R"js(
        for (const use of [
            () => new ProgressItem().getValue(), () => new ProgressItem().referenceId,
            () => new ProgressItem().subscribeToEvent(ProgressItem.EVENT_PROGRESS_ITEM_CANCELLED),
            () => new ProgressCategory().dumpJSON(), () => category.removeProgressItem(new ProgressItem()),
            () => new ProgressItemAddedEvent().progressItem,
        ]) expectError(use, /is not bound/);)js");
}

TEST_F(ProgressScriptTest, DumpsACategoryAsJSON) {
    using namespace boost::posix_time;
    // The dump has no mOverallProgressItem until one is set. Since expect compares JSON text, the
    // order of the keys counts as well as their values.
    Run(R"js(expect(JSON.parse(category.dumpJSON()), {mProgressItems: [], mShowNumberOfProcessingProgressItems: false, mTitle: 'Jöbs'});)js");

    // Whole numbers this small are exact in a float, so the dump has to give back 0 to 999 in the
    // order of adding.
    for (int i = 0; i < 1000; ++i) {
        AddItem({.mValue = static_cast<float>(i)});
    }
    // The quotes and the umlaut test the escaping. 1500 ms after midnight is dumped as
    // 00:00:01.500000, the end time that is not set as 'not-a-date-time', and 0.1f as
    // Math.fround(0.1), which differs from the double 0.1.
    const State overall{.mTitle = u"\"Über\"",
                        .mType = qelcore::Guid("0f8fad5b-d9cb-469f-a165-70867728950e"),
                        .mStatusMessage = u"status",
                        .mProgressIsUnknown = true,
                        .mMaxValue = 2,
                        .mValue = 0.1f,
                        .mProgressState = kWaiting,
                        .mToolTip = u"tip",
                        .mStartTime = ptime(boost::gregorian::date(2024, 3, 9), millisec(1500)),
                        .mRemainingTime = u"00:01:30"};
    // This item is not added to the category's list, so it appears under its own key and the list
    // stays at 1000.
    mCategory->SetOverallProgressItem(std::make_shared<ProgressItem>(overall, qelcore::Guid()));
    Run(R"js(
        const dump = JSON.parse(category.dumpJSON());
        expect(dump.mProgressItems.map(item => item.mState.mValue), [...Array(1000).keys()]);
        expect(dump.mOverallProgressItem, {mState: {
            mEndTime: 'not-a-date-time', mMaxValue: 2, mProgressIsUnknown: true, mProgressState: 3,
            mRemainingTime: '00:01:30', mRemoveAfterCancellation: false, mStartTime: '2024-Mar-09 00:00:01.500000',
            mStatusMessage: 'status', mTitle: '"Über"', mToolTip: 'tip', mType: '0f8fad5b-d9cb-469f-a165-70867728950e',
            mValue: Math.fround(0.1)}});)js");
}

} // namespace
} // namespace qelappsupport::scripting

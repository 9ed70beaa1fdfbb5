// Self-tests of the progress category. They run on the host's main thread.

#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <utest/TestBase.h>

#include <gmock/gmock.h>

#include <memory>
#include <utility>

namespace qelappsupport::utility {
namespace {

using qelcore::Guid;

// Exercises a progress category through plain functions, each taking the category to work on. A
// table pairs every function with its test name, and a static initializer registers the pairs with
// GoogleTest before any test runs. GoogleTest then builds a new fixture for each test, so no items
// carry over from one case to the next. The fixture passes its own category to the function and
// stops that category's progress afterwards.
void TestHasIDAndTitle(ProgressCategory&) {
    const auto category = std::make_shared<ProgressCategory>("Test ID", "Test Title");
    EXPECT_EQ(category->GetCategoryID(), "Test ID");
    EXPECT_EQ(category->GetTitle(), u"Test Title");
}

void TestHasProgressItem(ProgressCategory& ioCategory) {
    const ProgressItemP item = ioCategory.CreateProgressItem("Test Item");
    EXPECT_TRUE(ioCategory.HasProgressItem(item));
}

void TestRemoveProgressItem(ProgressCategory& ioCategory) {
    const ProgressItemP item = ioCategory.CreateProgressItem("Test Item");
    ioCategory.RemoveProgressItem(item);
    EXPECT_FALSE(ioCategory.HasProgressItem(item));
}

// The matcher ignores order, so the category is free to list its items in any sequence.
void TestGetProgressItems(ProgressCategory& ioCategory) {
    const ProgressItemP first = ioCategory.CreateProgressItemWithReference("Test Item 1", Guid::CreateUnique());
    const ProgressItemP second = ioCategory.CreateProgressItemWithReference("Test Item 2", Guid::CreateUnique());
    EXPECT_THAT(ioCategory.GetProgressItems(), testing::UnorderedElementsAre(first, second));
}

// These items are made outside the category, so the lookups show that handing over a list also
// makes its reference IDs known.
void TestSetProgressItems(ProgressCategory& ioCategory) {
    const auto first = std::make_shared<ProgressItem>("Test Item 1", Guid::CreateUnique());
    const auto second = std::make_shared<ProgressItem>("Test Item 2", Guid::CreateUnique());
    ioCategory.SetProgressItems({first, second});
    EXPECT_EQ(ioCategory.GetProgressItemFromReferenceID(first->GetReferenceID()), first);
    EXPECT_EQ(ioCategory.GetProgressItemFromReferenceID(second->GetReferenceID()), second);
}

void TestReferenceByID(ProgressCategory& ioCategory) {
    const Guid id = Guid::CreateUnique();
    // An unknown ID gives null and creates nothing. The same ID finds the item once it exists.
    EXPECT_EQ(ioCategory.GetProgressItemFromReferenceID(id), nullptr);
    const ProgressItemP item = ioCategory.CreateProgressItemWithReference("Test Item", id);
    EXPECT_EQ(ioCategory.GetProgressItemFromReferenceID(id), item);
}

void TestRemoveCancelledJobs(ProgressCategory& ioCategory) {
    const ProgressItemP item = ioCategory.CreateProgressItem("Test Item");
    testing::MockFunction<bool(const ProgressItemP&)> cancel;
    // With no count given, exactly one call with this item is required. With no action given, the
    // mock answers false.
    EXPECT_CALL(cancel, Call(item));
    item->SetProgressItemCancelationNotificationFxn(cancel.AsStdFunction());

    EXPECT_FALSE(item->DoCancelProgress());
    // The item must go even though the callback answered false and DoCancelProgress returned
    // false.
    ioCategory.RemoveCancelledJobs();
    EXPECT_TRUE(ioCategory.GetProgressItems().empty());

    // The announcements on their way keep the item alive for longer than the mock.
    item->SetProgressItemCancelationNotificationFxn(nullptr);
}

class TestProgressCategory : public utest::TestBase {
public:
    using Body = void (*)(ProgressCategory&);

    explicit TestProgressCategory(Body inBody) : mBody(inBody) {}

private:
    // The registered function stands in for the body that TEST_F would generate.
    void TestBody() override { mBody(*mCategory); }

    // An unfinished item left behind would stay in the host's overall progress for good.
    void TearDown() override { mCategory->StoppedProgress(); }

    const Body mBody;
    const ProgressCategoryP mCategory = std::make_shared<ProgressCategory>("Test ID", "Test Category");
};

constexpr std::pair<const char*, TestProgressCategory::Body> kCases[] = {
    {"TestHasIDAndTitle", TestHasIDAndTitle},
    {"TestHasProgressItem", TestHasProgressItem},
    {"TestRemoveProgressItem", TestRemoveProgressItem},
    {"TestGetProgressItems", TestGetProgressItems},
    {"TestSetProgressItems", TestSetProgressItems},
    {"TestReferenceByID", TestReferenceByID},
    {"TestRemoveCancelledJobs", TestRemoveCancelledJobs},
};

// TEST_F cannot spell a suite's name that has dots in it.
[[maybe_unused]] const bool sRegistered = [] {
    for (const auto& entry : kCases) {
        // The function pointer is copied into the factory, which runs long after this loop has
        // ended. GoogleTest deletes the fixture that the factory returns.
        testing::RegisterTest("qelappsupport.progress.TestProgressCategory", entry.first, nullptr, nullptr, __FILE__,
                              __LINE__, [body = entry.second] { return new TestProgressCategory(body); });
    }
    // The value only gives the initializer something to store; the registration is its side
    // effect.
    return true;
}();

} // namespace
} // namespace qelappsupport::utility

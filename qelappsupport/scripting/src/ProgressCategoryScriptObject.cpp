/*
 * Wraps a progress category for scripts: they can query it, clear items out of it and dump it as
 * JSON. CreateProgressCategoryObject is the way in for native code and makes a wrapper around one
 * category. From then on each method reaches the category through GetNativeObject and
 * GetCastValue, which check that there is one. The dump runs from DumpJSON through DumpItems to
 * DumpItem, with the items converted in parallel.
 */
#include <qelappsupport/scripting/ProgressScriptObjects.h>

#include <qelappsupport/scripting/src/Namespace.h>
#include <qelappsupport/utility/progress/model/ProgressCategory.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/threads/Parallel.h>
#include <qelscripting/ScriptObjectDefinition.h>

#include <boost/date_time/posix_time/time_formatters.hpp>

namespace qelappsupport::scripting {
namespace {

using namespace qelappsupport::utility;
namespace json = qelcore::serialization;

json::JSONValue DumpItem(const ProgressItem& inItem) {
    // One copy of the state feeds all the fields, so value, maximum and status message belong to
    // the same moment even if the job goes on meanwhile. Separate getter calls could mix two
    // moments.
    const ProgressItem::ProgressItemState state = inItem.GetCopyOfState();
    json::JSONValue fields;
    json::AddToObject(fields, "mTitle", state.mTitle);
    json::AddToObject(fields, "mType", state.mType.AsUTF8String());
    json::AddToObject(fields, "mStatusMessage", state.mStatusMessage);
    json::AddToObject(fields, "mProgressIsUnknown", state.mProgressIsUnknown);
    // The braces allow only a conversion to double that cannot lose precision. Should the member's
    // type change to one that could, this stops compiling instead of rounding silently.
    json::AddToObject(fields, "mMaxValue", double{state.mMaxValue});
    json::AddToObject(fields, "mValue", double{state.mValue});
    json::AddToObject(fields, "mProgressState", static_cast<std::uint64_t>(state.mProgressState));
    json::AddToObject(fields, "mToolTip", state.mToolTip);
    json::AddToObject(fields, "mRemoveAfterCancellation", state.mRemoveAfterCancellation);
    // Boost writes a time that was not set as not-a-date-time, so a reader of the dump must not
    // expect a date in every case.
    json::AddToObject(fields, "mStartTime", boost::posix_time::to_simple_string(state.mStartTime));
    json::AddToObject(fields, "mEndTime", boost::posix_time::to_simple_string(state.mEndTime));
    json::AddToObject(fields, "mRemainingTime", state.mRemainingTime);

    json::JSONValue item;
    json::AddToObject(item, "mState", std::move(fields));
    return item;
}

json::grammar::array DumpItems(const ProgressCategory::ProgressItems& inItems) {
    // The parallel loop works by index, so the items are first copied into a vector, whatever
    // container the category uses. This also fixes their number and order for the whole dump.
    const std::vector<ProgressItemP> items(inItems.begin(), inItems.end());
    json::grammar::array dumps(items.size());
    // The array has its full size beforehand and each index writes only its own slot, so the
    // blocks need no lock and the order of the items survives: the item at index 2 lands in slot 2
    // even if it is finished first. The lambda refers to local variables, so the loop has to be
    // over before this function returns.
    qelcore::threads::ForEachIndexInBlocks(items.size(), [&](std::size_t inIndex) {
        dumps[inIndex] = std::make_shared<json::JSONValue>(DumpItem(*items[inIndex]));
    });
    return dumps;
}

qelcore::UTF8String DumpJSON(const ProgressCategory& inCategory) {
    json::JSONValue dump;
    json::AddToObject(dump, "mTitle", inCategory.GetTitle());
    json::AddToObject(dump, "mProgressItems", DumpItems(inCategory.GetProgressItems()));
    // Without an overall item the key is left out altogether, not written as null.
    if (const ProgressItemP overall = inCategory.GetOverallProgressItem()) {
        json::AddToObject(dump, "mOverallProgressItem", DumpItem(*overall));
    }
    json::AddToObject(dump, "mShowNumberOfProcessingProgressItems",
                      inCategory.GetShowNumberOfProcessingProgressItems());
    return json::GetJSONUTF8String(dump);
}

// Answers true even if there was nothing to remove.
template <void (ProgressCategory::*kRemove)()>
bool RemoveJobs(ProgressCategory& ioCategory) {
    (ioCategory.*kRemove)();
    return true;
}

bool RemoveProgressItem(ProgressCategory& ioCategory, const ProgressItemP& inProgressItem) {
    if (inProgressItem) {
        // The mark is set before the removal, so that whatever RemoveProgressItem sets off already
        // finds it. It is set even if the item belongs to another category, and the answer is then
        // true as well.
        inProgressItem->SetRemoveAfterComplete(true);
        ioCategory.RemoveProgressItem(inProgressItem);
    }
    return inProgressItem != nullptr;
}

class ProgressCategoryScriptObject final : public qelscripting::ScriptObject,
                                           public qelscripting::ScriptCastInterface<ProgressCategoryP> {
public:
    using Definition = qelscripting::definition::ScriptObjectDefinition<ProgressCategoryScriptObject>;

    static constexpr std::string_view kClassName = "ProgressCategory";
    static constexpr std::string_view kDocumentation = "ProgressCategory class";

    static void DefineScriptObject(Definition& ioClass);

    void Initialize(const ProgressCategoryP& inProgressCategory) {
        // A wrapper is bound once and keeps its category for good. Rebinding would switch the
        // category under a script that still holds the object.
        QEL_ASSERT(!mProgressCategory);
        mProgressCategory = inProgressCategory;
    }

    ProgressCategoryP GetCastValue() const override {
        RequireBound(mProgressCategory != nullptr);
        return mProgressCategory;
    }

    // Goes through GetCastValue for its check instead of reading the member. The pointer returned
    // there is a temporary, so the reference relies on mProgressCategory to hold the category.
    ProgressCategory& GetNativeObject() const { return *GetCastValue(); }

private:
    ProgressCategoryP mProgressCategory;
};

void ProgressCategoryScriptObject::DefineScriptObject(Definition& ioClass) {
    ioClass.SetNamespace(kScriptNamespace);
    ioClass.RegisterMethod("hasPendingJobs", &ProgressCategory::HasPendingJobs, {},
                           "Check if the progress category has any pending jobs.");
    ioClass.RegisterMethod("hasDoneJobs", &ProgressCategory::HasDoneJobs, {},
                           "Check if the progress category has any completed progress items.");
    ioClass.RegisterMethod("removeDoneJobs", RemoveJobs<&ProgressCategory::RemoveDoneJobs>, {},
                           "Remove the completed progress items from the progress category.");
    ioClass.RegisterMethod("removeCancelledJobs", RemoveJobs<&ProgressCategory::RemoveCancelledJobs>, {},
                           "Remove the cancelled and failed progress items from the progress category.");
    ioClass.RegisterMethod("removeProgressItem", RemoveProgressItem, {"inProgressItem"},
                           "Remove the specified progress item from the progress category.");
    ioClass.RegisterMethod("dumpJSON", DumpJSON, {}, "Dump the contents of the Progress category as a JSON.");
    ioClass.RegisterMethod("getValue", &ProgressCategory::GetValue, {},
                           "Get the cumulative progress value of the progress category.");
    ioClass.RegisterMethod("getTitle", &ProgressCategory::GetTitle, {}, "Get the title of the progress category.");
    ioClass.RegisterPropertyReadonly("id", &ProgressCategory::GetCategoryID,
                                     "Get the unique category id of the progress category.");
    ioClass.RegisterMethod("getProgressItems", &ProgressCategory::GetProgressItems, {},
                           "Get all the progress items in this progress category.");
    ioClass.RegisterMethod("getProgressItemFromReferenceID", &ProgressCategory::GetProgressItemFromReferenceID,
                           {"referenceGuid"},
                           "Retrieve a progress item by it's reference ID. The returned object can be null in case "
                           "there is no progress item under this reference id.");
    // Despite their names, this method and showInHeaderBar only read a flag and change nothing on
    // display.
    ioClass.RegisterMethod("showOnlyStatusColumn", &ProgressCategory::GetShowOnlyStatusColumn, {},
                           "Indicates that this progress category will only show the status column.");
    ioClass.RegisterMethod("showInHeaderBar", &ProgressCategory::GetShowInHeaderBar, {},
                           "Indicates that this progress category will be shown in the header bar progress panel");
}

const qelscripting::factory::ScriptObjectDefinitionRegistrar<ProgressCategoryScriptObject> sRegistrar;

} // namespace

qelscripting::ScriptObjectP CreateProgressCategoryObject(const ProgressCategoryP& inProgressCategory,
                                                         qelscripting::ContextHdl inContextHdl) {
    // A null category becomes a null script object, so no wrapper without a category is made here.
    // The wrapper class is local to this file, which leaves this function as the way for others to
    // get one.
    return inProgressCategory
               ? qelscripting::utils::CreateScriptObject<ProgressCategoryScriptObject>(inContextHdl, inProgressCategory)
               : nullptr;
}

} // namespace qelappsupport::scripting

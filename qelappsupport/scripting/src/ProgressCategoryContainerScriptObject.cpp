/*
 * Lets scripts work with the progress container of the process and hear of categories and items
 * that come and go. A script call goes to a container method or to one of the small functions
 * here, with the container that GetNativeObject fetches at that moment. News travels the other
 * way: the router listens at the container's station, and the event types show a message's members
 * as script properties. The wrappers hold no state of their own, so it does not matter which one a
 * script uses.
 */
#include <qelappsupport/scripting/ProgressScriptObjects.h>
#include <qelappsupport/scripting/src/Namespace.h>
#include <qelappsupport/utility/progress/model/ProgressCategoryContainer.h>
#include <qelappsupport/utility/progress/model/ProgressMessages.h>
#include <qelscripting/Events.h>

#include <array>

namespace qelappsupport::feature::scripting {
namespace {

using namespace qelappsupport::utility;
using qelcore::UTF8String;
using qelscripting::RegisterMessagingConstant;
using qelscripting::definition::ThreadOption;
using qelscripting::utility::KestrowMessageEventObject;

struct ProgressCategoryAddedEvent final
    : KestrowMessageEventObject<ProgressCategoryAddedEvent, &ProgressCategoryAddedMessage::mProgressCategory> {
    static constexpr std::string_view kClassName = "ProgressCategoryAddedEvent";
    static constexpr std::string_view kDocumentation = "Event object for when a new progress category is added.";
    static constexpr std::string_view kNamespace = kScriptNamespace;
    static constexpr std::array kPropertyNames{"progressCategory"};
};

struct ProgressCategoryRemovedEvent final
    : KestrowMessageEventObject<ProgressCategoryRemovedEvent, &ProgressCategoryRemovedMessage::mProgressCategory> {
    static constexpr std::string_view kClassName = "ProgressCategoryRemovedEvent";
    static constexpr std::string_view kDocumentation = "Event object for when a progress category is removed.";
    static constexpr std::string_view kNamespace = kScriptNamespace;
    static constexpr std::array kPropertyNames{"progressCategory"};
};

// The message members given to the base and the names in kPropertyNames belong together by
// position: mProgressCategory goes with progressCategory, mProgressItem with progressItem. The
// array's length is deduced from its names, so a member added to one list needs a name at the same
// place in the other.
struct ProgressItemAddedEvent final
    : KestrowMessageEventObject<ProgressItemAddedEvent, &ProgressItemAddedMessage::mProgressCategory,
                                &ProgressItemAddedMessage::mProgressItem> {
    static constexpr std::string_view kClassName = "ProgressItemAddedEvent";
    static constexpr std::string_view kDocumentation = "Event object for when a new progress item is added.";
    static constexpr std::string_view kNamespace = kScriptNamespace;
    static constexpr std::array kPropertyNames{"progressCategory", "progressItem"};
};

struct ProgressItemRemovedEvent final
    : KestrowMessageEventObject<ProgressItemRemovedEvent, &ProgressItemRemovedMessage::mProgressCategory,
                                &ProgressItemRemovedMessage::mProgressItem> {
    static constexpr std::string_view kClassName = "ProgressItemRemovedEvent";
    static constexpr std::string_view kDocumentation =
        "Event object for when a progress item is removed from the category.";
    static constexpr std::string_view kNamespace = kScriptNamespace;
    static constexpr std::array kPropertyNames{"progressCategory", "progressItem"};
};

bool RemoveDoneJobs(ProgressCategoryContainer& ioContainer) {
    ioContainer.RemoveDoneJobs();
    return true;
}

// Answers whether any item was asked, whatever its job made of the request.
template <ProgressState kFrom, ProgressState kTo>
bool AskAllItems(const ProgressCategoryContainer& inContainer) {
    // Of a normal item that supports pausing, a normal one that does not and a paused one that
    // does, AskAllItems<kNormal, kPaused> asks just the first and AskAllItems<kPaused, kResumed>
    // just the third. Both return true. Without a match, as in an empty container, the answer
    // stays false.
    bool asked = false;
    for (const ProgressCategoryP& category : inContainer.GetProgressCategories()) {
        for (const ProgressItemP& item : category->GetProgressItems()) {
            if (item->GetProgressState() == kFrom && item->SupportsPauseAndResume()) {
                // Each item gets a fresh variable, because kTo is a constant and cannot be written
                // to. Whatever a call leaves in it is ignored and cannot leak into the request to
                // the next item.
                ProgressState state = kTo;
                item->DoPauseOrResumeProgress(state);
                asked = true;
            }
        }
    }
    return asked;
}

// A null category gives false and does not reach the container. Otherwise the answer is true, even
// if the container did not hold the category.
bool RemoveProgressCategory(ProgressCategoryContainer& ioContainer, const ProgressCategoryP& inProgressCategory) {
    if (inProgressCategory) {
        ioContainer.RemoveProgressCategory(inProgressCategory);
    }
    return inProgressCategory != nullptr;
}

ProgressCategoryP GetOrCreateProgressCategory(ProgressCategoryContainer& ioContainer, const UTF8String& inCategoryID,
                                              const UTF8String& inTitle) {
    return ioContainer.GetOrCreateProgressCategory(inCategoryID, inTitle);
}

// Every one stands for the container of the process.
class ProgressCategoryContainerScriptObject final : public qelscripting::ScriptObjectMessageRouter {
public:
    using Definition = qelscripting::definition::ScriptObjectDefinition<ProgressCategoryContainerScriptObject>;

    static constexpr std::string_view kClassName = "ProgressCategoryContainer";
    static constexpr std::string_view kDocumentation = "ProgressCategoryContainer class";

    static void DefineScriptObject(Definition& ioClass);

    // Looked up at each call and dereferenced at once, so GetInstance has to yield a container
    // whenever a script uses a wrapper.
    static ProgressCategoryContainer& GetNativeObject() { return *ProgressCategoryContainer::GetInstance(); }

    // Compares the type, not the address: objects from two getContainer calls are equal because
    // both lead to the same container. A null inOther makes the cast yield null and so counts as
    // unequal.
    bool IsEqual(const qelscripting::ScriptObjectP& inOther) const override {
        return dynamic_cast<const ProgressCategoryContainerScriptObject*>(inOther.get()) != nullptr;
    }

private:
    static qelscripting::ScriptObjectP GetContainer(qelscripting::ContextHdl inContextHdl) {
        return qelscripting::utils::CreateScriptObject(inContextHdl, kClassName);
    }

    qelcore::messaging::StationID GetListeningStationID() const override { return GetNativeObject().GetStationID(); }
};

void ProgressCategoryContainerScriptObject::DefineScriptObject(Definition& ioClass) {
    using enum ProgressState;

    ioClass.SetNamespace(kScriptNamespace);
    // Container methods and free functions are mixed here. The free ones take the container as
    // their first parameter, which is left out of the argument names a script sees.
    ioClass.RegisterMethod("hasDoneJobs", &ProgressCategoryContainer::HasDoneJobs, {},
                           "Check if it has any completed jobs");
    ioClass.RegisterMethod("removeDoneJobs", RemoveDoneJobs, {}, "Remove all the completed jobs");
    // Both calls end in DoPauseOrResumeProgress, which the script method of a single item also
    // runs on the main thread. A new method that reaches it needs the same option.
    ioClass.RegisterMethod("pauseAllProgressItems", AskAllItems<kNormal, kPaused>, {}, "Pause all progress items.",
                           ThreadOption::kMainThread);
    ioClass.RegisterMethod("resumeAllProgressItems", AskAllItems<kPaused, kResumed>, {}, "Resume all progress items.",
                           ThreadOption::kMainThread);
    ioClass.RegisterMethod("getAllProgressCategories", &ProgressCategoryContainer::GetProgressCategories, {},
                           "Get the list of all the Progress categories.");
    ioClass.RegisterMethod("removeProgressCategory", RemoveProgressCategory, {"inProgressCategory"},
                           "Remove the progress category corresponding to the given ID");
    ioClass.RegisterClassMethod("getContainer", GetContainer, {}, "Get the Progress Category Container object.");
    ioClass.RegisterMethod("getOrCreateProgressCategory", GetOrCreateProgressCategory, {"inCategoryID", "inTitle"},
                           "Gets or create the given progress category");
    ioClass.RegisterMethod("getProgressItemFromReferenceID", &ProgressCategoryContainer::GetProgressItemFromReferenceID,
                           {"referenceGuid"},
                           "Retrieve a progress item by it's reference ID. The returned object can be null in case "
                           "there is no progress item under this reference id.");

    // The constants are registered first, in the order listed, and their results are then handed
    // to RegisterMessagingMethods. A new event needs a constant here and its type in the registrar
    // below.
    RegisterMessagingMethods(
        ioClass, {RegisterMessagingConstant<ProgressCategoryAddedEvent>(ioClass, "EVENT_PROGRESS_CATEGORY_ADDED"),
                  RegisterMessagingConstant<ProgressCategoryRemovedEvent>(ioClass, "EVENT_PROGRESS_CATEGORY_REMOVED"),
                  RegisterMessagingConstant<ProgressItemAddedEvent>(ioClass, "EVENT_PROGRESS_ITEM_ADDED"),
                  RegisterMessagingConstant<ProgressItemRemovedEvent>(ioClass, "EVENT_PROGRESS_ITEM_REMOVED")});
}

const qelscripting::factory::ScriptObjectDefinitionRegistrar<ProgressCategoryAddedEvent, ProgressCategoryRemovedEvent,
                                                             ProgressItemAddedEvent, ProgressItemRemovedEvent,
                                                             ProgressCategoryContainerScriptObject>
    sRegistrar;

} // namespace
} // namespace qelappsupport::feature::scripting

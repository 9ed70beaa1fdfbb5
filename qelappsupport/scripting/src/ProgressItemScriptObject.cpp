/*
 * Wraps a single progress item for scripts, with its values, its states, its events and the
 * requests to pause, resume or cancel the job. CreateProgressItemObject makes a wrapper around one
 * item, and both the script methods and the message router then reach that item through
 * GetNativeObject. The table kStates joins two sides: it supplies the constants that scripts see
 * and the numbers that PauseOrResumeProgress accepts back. The event types turn the item's
 * messages into script objects with named properties.
 */
#include <qelappsupport/scripting/ProgressScriptObjects.h>

#include <qelappsupport/scripting/src/Namespace.h>
#include <qelappsupport/utility/progress/model/ProgressItem.h>
#include <qelappsupport/utility/progress/model/ProgressMessages.h>
#include <qelcore/debug/Assert.h>
#include <qelscripting/Events.h>

#include <boost/date_time/posix_time/time_formatters.hpp>

#include <array>

namespace qelappsupport::scripting {
namespace {

using namespace qelappsupport::utility;
using qelscripting::RegisterMessagingConstant;
using qelscripting::definition::ThreadOption;
using qelscripting::utility::KestrowMessageEventObject;

// The second property is called status but carries the message's mStatusMessage. The new value
// itself is not part of the event, so a listener has to ask progressItem for it.
struct ProgressItemValueChangedEvent final
    : KestrowMessageEventObject<ProgressItemValueChangedEvent, &ProgressItemValueChangedMessage::mProgressItem,
                                &ProgressItemValueChangedMessage::mStatusMessage> {
    static constexpr std::string_view kClassName = "ProgressItemValueChangedEvent";
    static constexpr std::string_view kDocumentation = "Event object for progress item value changed.";
    static constexpr std::string_view kNamespace = kScriptNamespace;
    static constexpr std::array kPropertyNames{"progressItem", "status"};
};

struct ProgressItemCancelledEvent final
    : KestrowMessageEventObject<ProgressItemCancelledEvent, &ProgressItemCancelledMessage::mProgressItem> {
    static constexpr std::string_view kClassName = "ProgressItemCancelledEvent";
    static constexpr std::string_view kDocumentation = "Event object for progress item cancelled.";
    static constexpr std::string_view kNamespace = kScriptNamespace;
    static constexpr std::array kPropertyNames{"progressItem"};
};

// Brings the title along from the message, so a listener need not call back into the item for it.
// As in the other events, the names follow the order of the members given to the base.
struct ProgressItemTitleChangedEvent final
    : KestrowMessageEventObject<ProgressItemTitleChangedEvent, &ProgressItemTitleChangedMessage::mProgressItem,
                                &ProgressItemTitleChangedMessage::mTitle> {
    static constexpr std::string_view kClassName = "ProgressItemTitleChangedEvent";
    static constexpr std::string_view kDocumentation = "Event object for progress item title changed.";
    static constexpr std::string_view kNamespace = kScriptNamespace;
    static constexpr std::array kPropertyNames{"progressItem", "title"};
};

// Read twice: DefineScriptObject registers each row as a constant, and PauseOrResumeProgress looks
// up the script's number in the same rows. A state added here is therefore both visible and
// accepted, and one left out is neither.
constexpr struct {
    std::string_view mName;
    ProgressState mState;
    std::string_view mDocumentation;
} kStates[] = {
    {"PROGRESS_STATE_NORMAL", ProgressState::kNormal, "Normal progress state."},
    {"PROGRESS_STATE_PAUSED", ProgressState::kPaused, "Paused progress state."},
    {"PROGRESS_STATE_RESUMED", ProgressState::kResumed, "Resumed progress state."},
    {"PROGRESS_STATE_WAITING", ProgressState::kWaiting, "Waiting progress state."},
    {"PROGRESS_STATE_FAILED", ProgressState::kFailed, "Failed progress state."},
    {"PROGRESS_STATE_CANCELLED", ProgressState::kCancelled, "Cancelled progress state."},
};

qelcore::UTF8String GetCreationTime(const ProgressItem& inItem) {
    return boost::posix_time::to_iso_extended_string(inItem.GetCreationTime());
}

// Takes any number, so that one which is no state gets an answer instead of an error.
bool PauseOrResumeProgress(ProgressItem& ioItem, double inState) {
    for (const auto& known : kStates) {
        // The known state is turned into a double, not the script's number into a state. A cast of
        // 1.5 would be cut to 1 and could pass for a real state, while here 1.5 equals no whole
        // number and the loop ends in false. NaN equals nothing and ends the same way.
        if (ProgressState state = known.mState; static_cast<double>(state) == inState) {
            // Gets a copy it may write to, since the table is constant. Each of the six states is
            // passed on, even kFailed, and true means that the number was known, not that the job
            // obeyed.
            ioItem.DoPauseOrResumeProgress(state);
            return true;
        }
    }
    return false;
}

class ProgressItemScriptObject final : public qelscripting::ScriptObjectMessageRouter,
                                       public qelscripting::ScriptCastInterface<ProgressItemP> {
public:
    using Definition = qelscripting::definition::ScriptObjectDefinition<ProgressItemScriptObject>;

    static constexpr std::string_view kClassName = "ProgressItem";
    static constexpr std::string_view kDocumentation =
        "Collection of Progress Item properties and methods to pause, resume and cancel progress items.";

    static void DefineScriptObject(Definition& ioClass);

    void Initialize(const ProgressItemP& inProgressItem) {
        // Binding happens once per wrapper. A second item would leave a script's listeners and its
        // later calls on different items.
        QEL_ASSERT(!mProgressItem);
        mProgressItem = inProgressItem;
    }

    ProgressItemP GetCastValue() const override {
        // Comes before the pointer is handed out, since GetNativeObject dereferences the result
        // without a test of its own.
        RequireBound(mProgressItem != nullptr);
        return mProgressItem;
    }

    ProgressItem& GetNativeObject() const { return *GetCastValue(); }

private:
    // Each item has its own station, so a handler on this wrapper hears of this item and not of
    // its neighbours. The item has to be bound before anything listens, because the lookup goes
    // through GetNativeObject.
    qelcore::messaging::StationID GetListeningStationID() const override { return GetNativeObject().GetStationID(); }

    ProgressItemP mProgressItem;
};

void ProgressItemScriptObject::DefineScriptObject(Definition& ioClass) {
    ioClass.SetNamespace(kScriptNamespace);
    ioClass.RegisterPropertyReadonly("referenceId", &ProgressItem::GetReferenceID, "Get the ID of the Progress Item.");
    ioClass.RegisterMethod("getValue", &ProgressItem::GetValue, {}, "Get the progress value of the progress item.");
    ioClass.RegisterMethod("getMaxValue", &ProgressItem::GetMaxValue, {},
                           "Get the maximum progress value of the progress item.");
    ioClass.RegisterMethod("getStatusMessage", &ProgressItem::GetStatusMessage, {},
                           "Get the status message of the progress item.");
    ioClass.RegisterMethod("getTitle", &ProgressItem::GetTitle, {}, "Get the title of the progress item.");
    // A script can compare the result with the PROGRESS_STATE constants, which are registered
    // below from the same enumeration.
    ioClass.RegisterMethod("getProgressState", &ProgressItem::GetProgressState, {},
                           "Get the progress state of the progress item.");
    ioClass.RegisterPropertyReadonly("creationTime", GetCreationTime,
                                     "Get the creation time of this item in  ISO 8601 format "
                                     "(YYYY-MM-DDTHH:mm:ss.sssZ) that can be converted to a date object.");
    ioClass.RegisterMethod("isComplete", &ProgressItem::IsComplete, {},
                           "Check whether the progress item has finished executing.");
    ioClass.RegisterMethod("isInProgress", &ProgressItem::IsInProgress, {},
                           "Check if the progress item has started execution but not yet complete.");
    ioClass.RegisterMethod("isPending", &ProgressItem::IsPending, {},
                           "Check if the progress item is waiting to start or has started but not yet complete.");
    ioClass.RegisterMethod("supportsCancellation", &ProgressItem::SupportsCancelation, {},
                           "Check if the progress item can be cancelled.");
    ioClass.RegisterMethod("supportsPauseAndResume", &ProgressItem::SupportsPauseAndResume, {},
                           "Check if the progress item can be paused/resumed.");
    // Cancelling and pausing act on the job and are bound to the main thread. The other methods of
    // this class only read from the item and name no thread.
    ioClass.RegisterMethod("cancelProgress", &ProgressItem::DoCancelProgress, {},
                           "Cancel the job being reported by this progress item", ThreadOption::kMainThread);
    ioClass.RegisterMethod("pauseOrResumeProgress", PauseOrResumeProgress, {"inProgresState"},
                           "Pause or resume the progress job based on the state provided.", ThreadOption::kMainThread);

    // Runs through the whole table, so the constants cannot drift from what pauseOrResumeProgress
    // understands. A script passes one of them back to that method.
    for (const auto& [name, state, documentation] : kStates) {
        ioClass.RegisterPropertyConst(name, state, documentation);
    }
    // The inner calls register the constants, in the order listed, before RegisterMessagingMethods
    // receives their results. The event types also have to be in the registrar below.
    RegisterMessagingMethods(
        ioClass,
        {RegisterMessagingConstant<ProgressItemValueChangedEvent>(ioClass, "EVENT_PROGRESS_ITEM_VALUE_CHANGED"),
         RegisterMessagingConstant<ProgressItemCancelledEvent>(ioClass, "EVENT_PROGRESS_ITEM_CANCELLED"),
         RegisterMessagingConstant<ProgressItemTitleChangedEvent>(ioClass, "EVENT_PROGRESS_ITEM_TITLE_CHANGED")});
}

const qelscripting::factory::ScriptObjectDefinitionRegistrar<ProgressItemValueChangedEvent, ProgressItemCancelledEvent,
                                                             ProgressItemTitleChangedEvent, ProgressItemScriptObject>
    sRegistrar;

} // namespace

qelscripting::ScriptObjectP CreateProgressItemObject(const ProgressItemP& inProgressItem,
                                                     qelscripting::ContextHdl inContextHdl) {
    // A null item gives a null script object instead of a wrapper that has nothing to bind to.
    return inProgressItem
               ? qelscripting::utils::CreateScriptObject<ProgressItemScriptObject>(inContextHdl, inProgressItem)
               : nullptr;
}

} // namespace qelappsupport::scripting

/*
 * Lets a script build one analytics event, add data to it and log it. The constructor called from
 * a script fills mEvent, and the other methods work on that event through WithEvent, which skips
 * the work if there is none. The privacy strings registered as constants come back as arguments
 * and are translated by ToPrivacy. Values have to be added before log is called, because log hands
 * over the event as it stands.
 */
#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelscripting/ScriptObjectDefinition.h>

#include <optional>

namespace qelappsupport::analytics::scripting {
namespace {

using qelcore::UTF8String;
using PrivacyChoice = std::optional<UTF8String>;

constexpr std::string_view kNotObfuscated = "NOT_OBFUSCATED";
constexpr std::string_view kUGCPIIObfuscated = "UGC_PII_Obfuscated";
constexpr std::string_view kNoneDocumentation =
    "Add a magic value that no data is used here even if it's defined in the data dictionary";

// A misspelt choice errs on the side of privacy.
ZRMDataPrivacy ToPrivacy(const PrivacyChoice& inChoice) {
    return !inChoice || *inChoice == kNotObfuscated ? ZRMDataPrivacy::kNotObfuscated
                                                    : ZRMDataPrivacy::kUGCPIIObfuscated;
}

// The event's format errors reach the script as errors whose message is the failed condition.
class ZRMEventObject final : public qelscripting::ScriptObject {
public:
    static constexpr std::string_view kClassName = "ZRMEvent";
    static constexpr std::string_view kDocumentation =
        "A ZRMEvent represents an event to be sent to the Porvane analytics system.";

    static void DefineScriptObject(qelscripting::definition::ScriptObjectDefinition<ZRMEventObject>& ioClass) {
        ioClass.SetNamespace("zRMEvent", qelscripting::definition::Visibility::kHidden);
        ioClass.SetNamespace(kClassName);
        ioClass.RegisterPropertyConst("NOT_OBFUSCATED", kNotObfuscated, "Data is passed through unaltered");
        ioClass.RegisterPropertyConst(
            "UGC_PII_OBFUSCATED", kUGCPIIObfuscated,
            "Data is privacy enhanced and replaced with unique hash based on data + machine salt.");
        ioClass.RegisterConstructor(&ZRMEventObject::Construct,
                                    {"event_workflow", "event_subcategory", "event_type", "event_subtype"});
        ioClass.RegisterMethod("addValue", &ZRMEventObject::AddValue, {"value", "privacy_enhance"},
                               "Add the 'event.value' field to the event.");
        ioClass.RegisterMethod("addZRMData", &ZRMEventObject::AddZRMData, {"scope", "key", "value", "privacy_enhance"},
                               "Add data to 'scope.key' field in the event.");
        ioClass.RegisterMethod("addValueNone", &ZRMEventObject::AddValueNone, {}, kNoneDocumentation);
        ioClass.RegisterMethod("addZRMDataNone", &ZRMEventObject::AddZRMDataNone, {"scope", "key"}, kNoneDocumentation);
        ioClass.RegisterMethod("log", &ZRMEventObject::Log, {},
                               "check the event for data dictionary compliance and send to orvik");
    }

private:
    void Construct(const UTF8String& inWorkflow, const UTF8String& inSubcategory, const UTF8String& inType,
                   const UTF8String& inSubtype) {
        // Replaces whatever event was there. The character pointers belong to the caller's strings
        // and are good only as long as those live.
        mEvent = ZRMEvent(inWorkflow.c_str(), inSubcategory.c_str(), inType.c_str(), inSubtype.c_str());
    }

    bool AddValue(const UTF8String& inValue, const PrivacyChoice& inPrivacy) {
        // Capturing by reference is enough in these methods, since WithEvent runs the action
        // before it returns and does not keep it.
        return WithEvent([&](ZRMEvent& ioEvent) { ioEvent.AddValue(inValue, ToPrivacy(inPrivacy)); });
    }

    bool AddZRMData(const UTF8String& inScope, const UTF8String& inKey, const UTF8String& inValue,
                    const PrivacyChoice& inPrivacy) {
        return WithEvent([&](ZRMEvent& ioEvent) {
            ioEvent.AddZRMData(inScope.c_str(), inKey.c_str(), inValue, ToPrivacy(inPrivacy));
        });
    }

    bool AddValueNone() {
        return WithEvent([](ZRMEvent& ioEvent) { ioEvent.AddValueNone(); });
    }

    bool AddZRMDataNone(const UTF8String& inScope, const UTF8String& inKey) {
        // The namespace is needed: inside the class the plain name would find this method, which
        // takes no event, and hide the free function.
        return WithEvent(
            [&](ZRMEvent& ioEvent) { analytics::AddZRMDataNone(ioEvent, inScope.c_str(), inKey.c_str()); });
    }

    bool Log() {
        // The event stays in place after logging, so a second call passes it on again, with
        // anything added in between.
        return WithEvent([](const ZRMEvent& inEvent) { ZRMUsageLogger::LogEvent(inEvent); });
    }

    // Only an object that native code has made lacks an event. Its methods do nothing.
    template <typename Action>
    bool WithEvent(Action inAction) {
        // True is returned in both cases and does not show whether there was an event. An
        // exception from the action is not caught here and goes on to the caller.
        if (mEvent) {
            inAction(*mEvent);
        }
        return true;
    }

    // Optional because the object exists before Construct has the four strings from which the
    // event is made.
    std::optional<ZRMEvent> mEvent;
};

const qelscripting::factory::ScriptObjectDefinitionRegistrar<ZRMEventObject> sRegistrar;

} // namespace
} // namespace qelappsupport::analytics::scripting

// Turns the messages of a station into events for scripts. A class that derives from ScriptObjectMessageRouter names
// its events with RegisterMessagingMethods; a script then calls `subscribeToEvent(name)` on an object, and attaches
// handlers with `addEventListener(name, handler)`. The messages must be delivered on the main thread.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/messaging/SafeMessageAdaptor.h>
#include <qelscripting/ScriptObjectDefinition.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qelscripting {

// How one type of message becomes an event.
struct MessagingEntry {
    std::string_view mEventKey;
    qelcore::messaging::MessageID mMessageID;
    ScriptObjectP (*mCreateEvent)(const qelcore::messaging::Message&, ContextHdl);
};

// Its subscriptions end with it.
class QEL_EXPORT ScriptObjectMessageRouter : public ScriptObject {
public:
    ~ScriptObjectMessageRouter() override;

    // Starts listening for the entry with this key, unless it does already. An unknown key asserts and answers false.
    bool SubscribeToEvent(std::span<const MessagingEntry> inEntries, std::string_view inEventKey);

protected:
    virtual qelcore::messaging::StationID GetListeningStationID() const = 0;

private:
    std::map<std::string_view, qelcore::threads::Subscription> mSubscriptions; // By event key.
};

namespace detail {
template <typename Field, typename Class>
Class ClassOf(Field Class::*);
}

namespace utility {

// The base of an event class, whose payload is a copy of some fields of a message. The class adds kClassName,
// kDocumentation, kNamespace, and kPropertyNames with a name for each field.
template <typename Derived, auto... kFields>
class KestrowMessageEventObject : public ScriptObject {
public:
    using Message = std::common_type_t<decltype(detail::ClassOf(kFields))...>;

    static void DefineScriptObject(definition::ScriptObjectDefinition<Derived>& ioClass) {
        static_assert(std::size(Derived::kPropertyNames) == sizeof...(kFields));
        ioClass.mIsEvent = true;
        ioClass.SetNamespace(Derived::kNamespace, definition::Visibility::kHidden);
        ioClass.SetNamespace(Derived::kClassName);
        auto name = std::begin(Derived::kPropertyNames);
        (ioClass.RegisterPropertyReadonly(*name++, &KestrowMessageEventObject::Get<kFields>), ...);
    }

    void Initialize(const Message& inMessage) { mMessage = inMessage; }

    bool IsEqual(const ScriptObjectP& inOther) const override {
        const auto* other = dynamic_cast<const KestrowMessageEventObject*>(inOther.get());
        return other && ((Get<kFields>() == other->template Get<kFields>()) && ...);
    }

private:
    template <auto kField>
    std::invoke_result_t<decltype(kField), const Message&> Get() const {
        RequireBound(mMessage.has_value());
        return (*mMessage).*kField;
    }

    std::optional<Message> mMessage;
};

} // namespace utility

// Registers a constant whose value is the name of the event's class, and returns the event's entry.
template <typename Event, typename Router>
MessagingEntry RegisterMessagingConstant(definition::ScriptObjectDefinition<Router>& ioClass, std::string_view inName) {
    using Message = typename Event::Message;
    ioClass.RegisterPropertyConst(inName, Event::kClassName, Event::kDocumentation);
    return {Event::kClassName, Message::GetTypeID(),
            [](const qelcore::messaging::Message& inMessage, ContextHdl inContextHdl) -> ScriptObjectP {
                return utils::CreateScriptObject<Event>(inContextHdl, static_cast<const Message&>(inMessage));
            }};
}

// Makes the class a target of these events, and adds "subscribeToEvent".
template <std::derived_from<ScriptObjectMessageRouter> Router>
void RegisterMessagingMethods(definition::ScriptObjectDefinition<Router>& ioClass,
                              std::vector<MessagingEntry> inEntries) {
    const auto subscribe = [entries = std::move(inEntries)](Router& ioRouter, const qelcore::UTF8String& inEventKey) {
        return ioRouter.SubscribeToEvent(entries, inEventKey);
    };
    ioClass.mIsEventTarget = true;
    ioClass.RegisterMethod("subscribeToEvent", subscribe, {"string"}, "Propagates the given event on this object.");
}

} // namespace qelscripting

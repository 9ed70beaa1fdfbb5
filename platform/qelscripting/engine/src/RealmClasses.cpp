// The registered classes as the script sees them, and the listeners on their objects.

#include <qelscripting/engine/src/Realm.h>

#include <qelscripting/ScriptObject.h>

#include <algorithm>

namespace qelscripting {
namespace {

using definition::Member;

constexpr JSPropertyAttributes kConstantAttributes = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;

} // namespace

// Each class prototype inherits from one shared base object, so equals is defined once and works
// for instances of every registered class. Called on something that is no native object, it gives
// false and does not throw.
void Realm::InstallClasses() {
    const JSObjectRef basePrototype = mEngine.MakeObject();
    mEngine.Set(basePrototype, "equals", mEngine.MakeFunction([this](const Invocation& inInvocation) {
        const ScriptObjectP object = mEngine.Unwrap(inInvocation.mThis);
        return ToEngine(object && object->IsEqual(mEngine.Unwrap(inInvocation[0])));
    }));

    for (const Definition* definition : definition::ScriptDefinitions::GetInstance().GetObjectDefinitions()) {
        InstallClass(*definition, basePrototype);
    }
}

void Realm::InstallClass(const Definition& inClass, JSValueRef inBasePrototype) {
    // Attributes hold only for a property that is not inherited, so the prototype gets its base last.
    const JSObjectRef prototype = mEngine.MakeObject();
    // A new object inherits from Object.prototype, which already has a "constructor" property.
    // With that in the chain, the DontEnum attribute given below would be ignored.
    JSObjectSetPrototype(mEngine.Context(), prototype, JSValueMakeNull(mEngine.Context()));
    // The map keeps only a view of the name, and the callbacks below keep references to the
    // definition and its members. The definitions must therefore outlive the realm and stay where
    // they are.
    mPrototypes.emplace(inClass.mClassName, mEngine.Protect(prototype));

    const JSObjectRef constructor =
        mEngine.MakeConstructor(prototype, std::bind_front(&Realm::Construct, this, std::cref(inClass)));
    mEngine.Set(prototype, "constructor", constructor, kJSPropertyAttributeDontEnum);
    for (const Member& member : inClass.mMembers) {
        // A class-level member is reached through the class, as in test.Bell.echo(), and any other
        // through an instance, as in bell.ring(1).
        InstallMember(member, member.mModifier == definition::Modifier::kClassLevel ? constructor : prototype);
    }
    if (inClass.mIsEventTarget) {
        mEngine.Set(prototype, "addEventListener",
                    mEngine.MakeFunction(std::bind_front(&Realm::AddEventListener, this)));
        mEngine.Set(prototype, "removeEventListener",
                    mEngine.MakeFunction(std::bind_front(&Realm::RemoveEventListener, this)));
    }

    JSObjectSetPrototype(mEngine.Context(), prototype, inBasePrototype);
    Publish(inClass, constructor);
}

void Realm::InstallMember(const Member& inMember, JSValueRef inOwner) {
    // One callback serves methods, getters and constants alike. It captures the member by
    // reference and finds the native object anew from "this" at each call.
    const auto invoke = [this, &inMember](const Invocation& inInvocation) {
        return ToEngine(Invoke(inMember, mEngine.Unwrap(inInvocation.mThis), inInvocation));
    };
    switch (inMember.mKind) {
    case Member::Kind::kMethod:
        mEngine.Set(inOwner, inMember.mName, mEngine.MakeFunction(invoke));
        break;
    case Member::Kind::kReadonlyProperty:
        mEngine.SetGetter(inOwner, inMember.mName, invoke);
        break;
    case Member::Kind::kConstant:
        // A constant is computed once, here, without a "this" or arguments. Later reads find the
        // stored value and call no native code.
        mEngine.Set(inOwner, inMember.mName, invoke({mEngine.Context()}), kConstantAttributes);
        break;
    // A constructor gets no property of its own. Construct looks for it among the members when the
    // script uses new.
    case Member::Kind::kConstructor:
        break;
    }
}

void Realm::Publish(const Definition& inClass, JSValueRef inConstructor) {
    for (const auto& [name, visibility] : inClass.mNamespaces) {
        JSValueRef owner = mEngine.Global();
        // An entry that bears the class's own name puts the constructor directly on the global
        // object. Any other name is that of a namespace object, which the first class to need it
        // creates and later ones share.
        if (name != inClass.mClassName) {
            if (JSValueIsUndefined(mEngine.Context(), mEngine.Get(owner, name))) {
                mEngine.Set(owner, name, mEngine.MakeObject());
            }
            owner = mEngine.Get(owner, name);
        }
        // Hidden affects enumeration only: a script that knows the name can still use the class.
        const bool isHidden = visibility == definition::Visibility::kHidden;
        mEngine.Set(owner, inClass.mClassName, inConstructor,
                    isHidden ? JSPropertyAttributes{kJSPropertyAttributeDontEnum} : JSPropertyAttributes{});
    }
}

// The native object exists before its registered constructor runs, which then gets it like any
// method does. For a class without such a member, the arguments of new are ignored.
JSValueRef Realm::Construct(const Definition& inClass, const Invocation& inInvocation) {
    const ScriptObjectP object = utils::CreateScriptObject(GetContextHdl(), inClass.mClassName);
    const auto constructor = std::ranges::find(inClass.mMembers, Member::Kind::kConstructor, &Member::mKind);
    if (constructor != inClass.mMembers.end()) {
        Invoke(*constructor, object, inInvocation);
    }
    return ToEngine(object);
}

Value Realm::Invoke(const Member& inMember, ScriptObjectP inObject, const Invocation& inInvocation) {
    std::vector<Value> arguments;
    // The declared parameters set the count, not the call. Surplus arguments are never converted,
    // so bell.ring(1, Symbol()) succeeds, while a missing one is still read and left to the
    // conversion and the member to judge.
    for (std::size_t i = 0; i < inMember.mParameters.size(); ++i) {
        arguments.push_back(FromEngine(inInvocation[i]));
    }
    return inMember.Invoke({GetContextHdl(), std::move(inObject), arguments});
}

// The target is not compared, because both sides always come from the list of one target. Handlers
// are compared by identity, so two functions with the same text are different listeners.
bool Realm::Listener::Matches(const Listener& inOther) const {
    return mEventName == inOther.mEventName && JSValueRef(mHandler) == JSValueRef(inOther.mHandler);
}

std::pair<const ScriptObject*, Realm::Listener> Realm::ReadListener(const Invocation& inInvocation) {
    const ScriptObjectP target = mEngine.Unwrap(inInvocation.mThis);
    // The event name must already be a string. Nothing is converted here, so no toString of the
    // script can run in the middle of a subscription.
    if (!target || !JSValueIsString(mEngine.Context(), inInvocation[0]) || !mEngine.IsFunction(inInvocation[1])) {
        throw ParameterErrorException("A listener takes an event target, the name of an event and a function");
    }
    return {target.get(),
            {qelcore::string::UTF16to8(mEngine.ToText(inInvocation[0])), mEngine.Protect(inInvocation[1]),
             mEngine.Protect(inInvocation.mThis)}};
}

JSValueRef Realm::AddEventListener(const Invocation& inInvocation) {
    const auto [target, listener] = ReadListener(inInvocation);
    // Adding the same function for the same event again changes nothing, so it is called once per
    // event and one removal is enough.
    if (!HasListener(target, listener)) {
        mListeners[target].push_back(listener);
    }
    return mEngine.MakeUndefined();
}

JSValueRef Realm::RemoveEventListener(const Invocation& inInvocation) {
    const auto [target, listener] = ReadListener(inInvocation);
    // The lookup creates an empty list if the target had none. The erase below removes it again,
    // as it does when the last listener goes, which keeps the rule that no list in the map is
    // empty.
    std::vector<Listener>& listeners = mListeners[target];
    std::erase_if(listeners, std::bind_front(&Listener::Matches, &listener));
    if (listeners.empty()) {
        mListeners.erase(target);
    }
    return mEngine.MakeUndefined();
}

bool Realm::HasListener(const ScriptObject* inTarget, const Listener& inListener) const {
    // A find, unlike the index operator, leaves no empty list behind for a target that nobody
    // listens to.
    const auto found = mListeners.find(inTarget);
    return found != mListeners.end() &&
           std::ranges::any_of(found->second, std::bind_front(&Listener::Matches, &inListener));
}

void Realm::DispatchEvent(const ScriptObject& inTarget, const ScriptObjectP& inEvent) {
    const auto found = mListeners.find(&inTarget);
    if (found == mListeners.end()) {
        return;
    }
    // Handlers may add and remove listeners. One that they add waits for the next event; one that they remove is not
    // called any more.
    const std::vector<Listener> listeners = found->second;
    // The event is converted once, so all handlers see the same object and a property that one
    // sets on it is visible to the next.
    const Protected event = mEngine.Protect(ToEngine(inEvent));
    for (const Listener& listener : listeners) {
        if (listener.mEventName == inEvent->GetClassName() && HasListener(&inTarget, listener)) {
            // Each handler has an Enter of its own, so one that throws is reported and the next
            // still runs. If a handler closes the realm, Enter refuses the remaining ones.
            Enter([&] { mEngine.Call(listener.mHandler, {event}, listener.mTarget); });
        }
    }
}

} // namespace qelscripting

// All that one ScriptContext owns: the engine, and what native code has to remember about the script.
//
// The script's code runs only inside Enter, which keeps the realm alive, so that code may destroy the ScriptContext.
#pragma once

#include <qelscripting/Context.h>
#include <qelscripting/ScriptDefinitions.h>
#include <qelscripting/engine/ScriptContext.h>
#include <qelscripting/engine/src/Engine.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qelscripting {

class Realm final : public Context {
public:
    explicit Realm(ScriptOutput inOutput);

    // From now on no handler, timer or output function is called.
    void Close() { mIsClosed = true; }

    void SetGlobal(std::string_view inName, const Value& inValue);
    bool Evaluate(std::string_view inSource, std::string_view inName);
    bool HasPendingWork() const { return !mTimers.empty() || !mPromises.empty(); }

    void DispatchEvent(const ScriptObject& inTarget, const ScriptObjectP& inEvent) override;
    void ResolvePromise(const NativePromiseP& inPromise, const Value& inValue) override;

private:
    using Definition = definition::ScriptObjectDefinitionBase;

    struct Listener {
        std::string mEventName;
        Protected mHandler;
        // An object with a listener is not collected, or its subscriptions would end at a moment of chance.
        Protected mTarget;

        bool Matches(const Listener& inOther) const;
    };

    struct Timer {
        Protected mHandler;
        std::vector<Protected> mArguments;
    };

    // Realm.cpp
    // Runs the script's code from outside. False if it threw, which is reported, or if the realm is closed.
    bool Enter(const std::function<void()>& inCode);
    void ReportUncaught(std::string_view inLabel, JSValueRef inThrown);
    std::string DescribePlace(JSValueRef inThrown);
    JSValueRef ToEngine(const Value& inValue);
    Value FromEngine(JSValueRef inValue);

    // RealmClasses.cpp
    void InstallClasses();
    void InstallClass(const Definition& inClass, JSValueRef inBasePrototype);
    void InstallMember(const definition::Member& inMember, JSValueRef inOwner);
    void Publish(const Definition& inClass, JSValueRef inConstructor);
    JSValueRef Construct(const Definition& inClass, const Invocation& inInvocation);
    Value Invoke(const definition::Member& inMember, ScriptObjectP inObject, const Invocation& inInvocation);
    std::pair<const ScriptObject*, Listener> ReadListener(const Invocation& inInvocation);
    JSValueRef AddEventListener(const Invocation& inInvocation);
    JSValueRef RemoveEventListener(const Invocation& inInvocation);
    bool HasListener(const ScriptObject* inTarget, const Listener& inListener) const;

    // RealmGlobals.cpp
    void InstallGlobals();
    JSValueRef Log(const Invocation& inInvocation);
    std::string Describe(JSValueRef inValue);
    JSValueRef SetTimeout(const Invocation& inInvocation);
    JSValueRef ClearTimeout(const Invocation& inInvocation);
    void FireTimer(double inID);

    const ScriptOutput mOutput;
    bool mIsClosed = false;
    std::string mScriptName;

    Engine mEngine;                                                  // Outlives the protected values below.
    std::map<std::string_view, Protected> mPrototypes;               // By class name.
    std::map<const ScriptObject*, std::vector<Listener>> mListeners; // In the order of addition; never an empty list.
    std::map<NativePromiseP, Protected> mPromises;                   // The function that resolves each.
    std::map<double, Timer> mTimers;                                 // By the number that the script knows.
    double mLastTimerID = 0;
};

} // namespace qelscripting

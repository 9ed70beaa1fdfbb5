// JavaScriptCore's C interface in C++ terms: ownership by objects, errors as exceptions, closures as functions. No C++
// exception ever passes through the engine's frames.
//
// The garbage collector finds references on the stack by itself. One that is kept anywhere else must be a Protected.
#pragma once

#include <qelscripting/Value.h>

#include <JavaScriptCore/JavaScript.h>

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qelscripting {

// Keeps a value from the garbage collector. It must not outlive its engine.
class Protected {
public:
    Protected(JSGlobalContextRef inContext, JSValueRef inValue) : mContext(inContext), mValue(inValue) {
        JSValueProtect(mContext, mValue);
    }
    Protected(const Protected& inOther) : Protected(inOther.mContext, inOther.mValue) {}
    Protected& operator=(Protected inOther) {
        std::swap(mContext, inOther.mContext);
        std::swap(mValue, inOther.mValue);
        return *this;
    }
    ~Protected() { JSValueUnprotect(mContext, mValue); }

    operator JSValueRef() const { return mValue; }

private:
    JSGlobalContextRef mContext;
    JSValueRef mValue;
};

// What a script threw, on its way through native code.
struct Thrown {
    Protected mValue;
};

// A call of a native function.
struct Invocation {
    JSContextRef mContext;
    JSValueRef mThis;
    std::span<const JSValueRef> mArguments;

    // Undefined past the end.
    JSValueRef operator[](std::size_t inIndex) const {
        return inIndex < mArguments.size() ? mArguments[inIndex] : JSValueMakeUndefined(mContext);
    }
};

// One heap with one global object. Whatever can run a script's code can throw Thrown.
class Engine {
public:
    using Function = std::function<JSValueRef(const Invocation&)>;

    Engine();

    JSGlobalContextRef Context() const { return mContext.get(); }
    JSObjectRef Global() const { return JSContextGetGlobalObject(Context()); }
    Protected Protect(JSValueRef inValue) const { return {Context(), inValue}; }

    void Evaluate(std::string_view inSource, std::string_view inName);

    // The handler is given the promise and the reason.
    void SetUnhandledRejectionHandler(Function inHandler);

    // Making values

    JSValueRef MakeUndefined() const { return JSValueMakeUndefined(Context()); }
    JSValueRef MakeString(std::u16string_view inText) const;
    JSObjectRef MakeObject() const { return JSObjectMake(Context(), nullptr, nullptr); }
    JSObjectRef MakeArray(std::span<const Protected> inElements) const;
    JSObjectRef MakePromise(JSObjectRef& outResolve) const;

    // The closure lives as long as the engine, so it must not hold a Protected. What it throws, the script catches.
    JSObjectRef MakeFunction(Function inFunction);
    // The same for a function that is called with `new`, and whose instances inherit from inPrototype.
    JSObjectRef MakeConstructor(JSValueRef inPrototype, Function inFunction);

    // An object that shares the native one until it is collected, and the way back: null for any other value.
    JSObjectRef Wrap(ScriptObjectP inObject, JSValueRef inPrototype) const;
    ScriptObjectP Unwrap(JSValueRef inValue) const;

    // Using values

    bool IsFunction(JSValueRef inValue) const;
    // As the script's own Number(value) and String(value).
    double ToNumber(JSValueRef inValue) const;
    qelcore::UTF16String ToText(JSValueRef inValue);
    // Empty for a value that has no JSON form.
    qelcore::UTF16String ToJSON(JSValueRef inValue) const;

    JSValueRef Get(JSValueRef inObject, std::string_view inKey) const;
    void Set(JSValueRef inObject, std::string_view inKey, JSValueRef inValue,
             JSPropertyAttributes inAttributes = kJSPropertyAttributeNone) const;
    void SetGetter(JSValueRef inObject, std::string_view inKey, Function inGetter);

    // Without inThis, the function gets the global object.
    JSValueRef Call(JSValueRef inFunction, const std::vector<Protected>& inArguments,
                    JSValueRef inThis = nullptr) const;

private:
    struct Closure {
        Engine* mEngine;
        Function mFunction;
        JSValueRef mPrototype; // Of a constructor, which keeps it alive.
    };

    static JSValueRef RunClosure(JSObjectRef inCallee, const Invocation& inInvocation, JSValueRef* outException);
    static JSClassRef FunctionClass();
    static JSClassRef ConstructorClass();

    JSObjectRef MakeCallable(JSClassRef inClass, Closure inClosure);
    JSValueRef MakeError(JSValueRef inConstructor, std::string_view inMessage) const;
    JSObjectRef ToObject(JSValueRef inValue) const;

    // Calls a function of the C interface, adding the context and the place for an exception.
    template <typename Result, typename... Parameters, typename... Args>
    Result Checked(Result (*inFunction)(Parameters...), Args&&... inArgs) const;

    std::deque<Closure> mClosures;
    const std::unique_ptr<OpaqueJSContext, decltype(&JSGlobalContextRelease)> mContext;

    // Taken before any script can replace them.
    const Protected mError;
    const Protected mTypeError;
    const Protected mString;
    const Protected mFunctionPrototype;
    const Protected mDefineProperty;
};

} // namespace qelscripting

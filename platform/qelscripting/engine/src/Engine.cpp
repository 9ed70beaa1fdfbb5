/*
 * Calls JavaScriptCore's C interface and translates at its edge in both directions. On the way in,
 * Checked supplies the context and turns the engine's exception slot into a C++ Thrown; on the way
 * back, RunClosure runs a native closure and turns what it throws into a script's exception. A
 * callable's private data points to its Closure in mClosures, a wrapper's to a ScriptObjectP on
 * the heap, so an object's class must be known before that data is cast. Arguments that travel in
 * a vector stay Protected until the call returns.
 */
#include <qelscripting/engine/src/Engine.h>

#include <cstdint>
#include <limits>
#include <type_traits>

// The engine exports this, but its installed headers leave it out. They offer no other way to hear of a rejection.
extern "C" void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef, JSObjectRef, JSValueRef*);

namespace qelscripting {
namespace {

using qelcore::UTF16String;
using qelcore::string::UTF8to16;

class String {
public:
    // Takes over a reference, which may be null.
    explicit String(JSStringRef inString) : mString(inString, &JSStringRelease) {}
    explicit String(std::u16string_view inText) : String(Create(inText)) {}
    explicit String(std::string_view inText) : String(UTF8to16(inText)) {}

    operator JSStringRef() const { return mString.get(); }

    UTF16String Text() const {
        if (!mString) {
            return {};
        }
        // The engine's characters have no terminator, so the length has to mark the end.
        const JSChar* characters = JSStringGetCharactersPtr(*this);
        return {characters, characters + JSStringGetLength(*this)};
    }

private:
    static JSStringRef Create(std::u16string_view inText) {
        // The engine would abort.
        if (inText.size() > std::numeric_limits<std::int32_t>::max()) {
            throw InternalErrorException("The text is too long for a script");
        }
        return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(inText.data()), inText.size());
    }

    std::unique_ptr<OpaqueJSString, decltype(&JSStringRelease)> mString;
};

// Classes belong to no context, so each is made once and never released.
JSClassRef MakeClass(const char* inName, JSClassDefinition inCallbacks) {
    inCallbacks.className = inName;
    // Without this attribute the engine would make a prototype for the class by itself. Wrap and
    // MakeCallable set the prototype of each object instead.
    inCallbacks.attributes = kJSClassAttributeNoAutomaticPrototype;
    return JSClassCreate(&inCallbacks);
}

JSClassRef WrapperClass() {
    // Runs when the collector frees a wrapper, and deletes the pointer that Wrap allocated. The
    // native object itself goes only if that was its last owner.
    static const JSClassRef sClass = MakeClass("Object", {.finalize = [](JSObjectRef inObject) {
                                                   delete static_cast<ScriptObjectP*>(JSObjectGetPrivate(inObject));
                                               }});
    return sClass;
}

// The result lies on the heap, where the collector does not look. The Protected values it was made
// from must therefore outlive its use.
std::vector<JSValueRef> References(std::span<const Protected> inValues) {
    return {inValues.begin(), inValues.end()};
}

} // namespace

// The context goes in front of the arguments and the exception slot behind them:
// Checked(JSObjectGetProperty, object, key) calls JSObjectGetProperty(context, object, key,
// &exception). A String made in the argument list lives until the call is over.
template <typename Result, typename... Parameters, typename... Args>
Result Engine::Checked(Result (*inFunction)(Parameters...), Args&&... inArgs) const {
    JSValueRef exception = nullptr;
    const auto check = [&] {
        if (exception) {
            // A C++ exception object is not on the stack, so the value needs protection while it
            // travels.
            throw Thrown{Protect(exception)};
        }
    };
    if constexpr (std::is_void_v<Result>) {
        inFunction(Context(), inArgs..., &exception);
        check();
    } else {
        const Result result = inFunction(Context(), inArgs..., &exception);
        check();
        return result;
    }
}

// A null group gives the context a heap of its own. The order of the members in the header
// matters: mContext must exist before the first Get, and on destruction the Protected values go
// first, then the context, and mClosures last, because callables point into it.
Engine::Engine()
    : mContext(JSGlobalContextCreateInGroup(nullptr, nullptr), &JSGlobalContextRelease),
      mError(Protect(Get(Global(), "Error"))),
      mTypeError(Protect(Get(Global(), "TypeError"))),
      mString(Protect(Get(Global(), "String"))),
      mFunctionPrototype(Protect(Get(Get(Global(), "Function"), "prototype"))),
      mDefineProperty(Protect(Get(Get(Global(), "Object"), "defineProperty"))) {}

void Engine::Evaluate(std::string_view inSource, std::string_view inName) {
    // The null is for `this`, which is then the global object. The 1 numbers the first line of the
    // source.
    Checked(JSEvaluateScript, String(inSource), nullptr, String(inName), 1);
}

void Engine::SetUnhandledRejectionHandler(Function inHandler) {
    Checked(JSGlobalContextSetUnhandledRejectionCallback, MakeFunction(std::move(inHandler)));
}

JSValueRef Engine::MakeString(std::u16string_view inText) const {
    return JSValueMakeString(Context(), String(inText));
}

JSObjectRef Engine::MakeArray(std::span<const Protected> inElements) const {
    return Checked(JSObjectMakeArray, inElements.size(), References(inElements).data());
}

JSObjectRef Engine::MakePromise(JSObjectRef& outResolve) const {
    // The null declines the reject function, so the caller can only resolve the promise. The
    // resolve function comes back unprotected.
    return Checked(JSObjectMakeDeferredPromise, &outResolve, nullptr);
}

JSObjectRef Engine::MakeFunction(Function inFunction) {
    return MakeCallable(FunctionClass(), {this, std::move(inFunction), nullptr});
}

JSObjectRef Engine::MakeConstructor(JSValueRef inPrototype, Function inFunction) {
    const JSObjectRef constructor = MakeCallable(ConstructorClass(), {this, std::move(inFunction), inPrototype});
    // The property keeps the prototype alive for the bare reference in the Closure. Being
    // read-only and undeletable, it cannot be taken away by a script.
    Set(constructor, "prototype", inPrototype,
        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete);
    return constructor;
}

// Each call makes a new wrapper with its own share of the native object. Wrapping one object twice
// gives two script objects that are not === to each other.
JSObjectRef Engine::Wrap(ScriptObjectP inObject, JSValueRef inPrototype) const {
    const JSObjectRef wrapper = JSObjectMake(Context(), WrapperClass(), new ScriptObjectP(std::move(inObject)));
    JSObjectSetPrototype(Context(), wrapper, inPrototype);
    return wrapper;
}

ScriptObjectP Engine::Unwrap(JSValueRef inValue) const {
    // The class check has to come before the cast, since callables keep a Closure in their private
    // data. A null value occurs too: it is the `this` of a constructor call.
    if (!inValue || !JSValueIsObjectOfClass(Context(), inValue, WrapperClass())) {
        return nullptr;
    }
    return *static_cast<ScriptObjectP*>(JSObjectGetPrivate(ToObject(inValue)));
}

bool Engine::IsFunction(JSValueRef inValue) const {
    // ToObject would throw for undefined and null, so the type is tested first.
    return JSValueIsObject(Context(), inValue) && JSObjectIsFunction(Context(), ToObject(inValue));
}

double Engine::ToNumber(JSValueRef inValue) const {
    return Checked(JSValueToNumber, inValue);
}

UTF16String Engine::ToText(JSValueRef inValue) {
    // JSValueToStringCopy throws for a Symbol, while String(Symbol("a")) gives "Symbol(a)". For an
    // object this may run the script's toString.
    const JSValueRef text = JSValueIsString(Context(), inValue) ? inValue : Call(mString, {Protect(inValue)});
    return String(Checked(JSValueToStringCopy, text)).Text();
}

UTF16String Engine::ToJSON(JSValueRef inValue) const {
    // No exception slot is passed, so a cyclic object or a toJSON that throws gives a null string,
    // and with it empty text instead of a Thrown.
    return String(JSValueCreateJSONString(Context(), inValue, 0, nullptr)).Text();
}

JSValueRef Engine::Get(JSValueRef inObject, std::string_view inKey) const {
    return Checked(JSObjectGetProperty, ToObject(inObject), String(inKey));
}

void Engine::Set(JSValueRef inObject, std::string_view inKey, JSValueRef inValue,
                 JSPropertyAttributes inAttributes) const {
    Checked(JSObjectSetProperty, ToObject(inObject), String(inKey), inValue, inAttributes);
}

// Goes through Object.defineProperty to get an accessor. The descriptor has neither `set` nor
// `configurable`, so a script can neither assign the property nor redefine it; `enumerable` has to
// be stated because it would default to false.
void Engine::SetGetter(JSValueRef inObject, std::string_view inKey, Function inGetter) {
    const JSObjectRef descriptor = MakeObject();
    Set(descriptor, "get", MakeFunction(std::move(inGetter)));
    Set(descriptor, "enumerable", JSValueMakeBoolean(Context(), true));
    Call(mDefineProperty, {Protect(inObject), Protect(MakeString(UTF8to16(inKey))), Protect(descriptor)});
}

JSValueRef Engine::Call(JSValueRef inFunction, const std::vector<Protected>& inArguments, JSValueRef inThis) const {
    return Checked(JSObjectCallAsFunction, ToObject(inFunction), inThis ? ToObject(inThis) : nullptr,
                   inArguments.size(), References(inArguments).data());
}

// Catches everything, because the caller is the engine. ParameterErrorException must be caught
// before std::exception, its base, or a wrong argument would become an Error instead of a
// TypeError. A null result goes with a filled exception slot.
JSValueRef Engine::RunClosure(JSObjectRef inCallee, const Invocation& inInvocation, JSValueRef* outException) {
    const Closure& closure = *static_cast<const Closure*>(JSObjectGetPrivate(inCallee));
    const Engine& engine = *closure.mEngine;
    try {
        return closure.mFunction(inInvocation);
    } catch (const Thrown& thrown) {
        *outException = thrown.mValue;
    } catch (const ParameterErrorException& error) {
        *outException = engine.MakeError(engine.mTypeError, error.what());
    } catch (const std::exception& error) {
        *outException = engine.MakeError(engine.mError, error.what());
    } catch (...) {
        *outException = engine.MakeError(engine.mError, "Unknown native exception");
    }
    return nullptr;
}

JSClassRef Engine::FunctionClass() {
    constexpr auto kCall = [](JSContextRef inContext, JSObjectRef inCallee, JSObjectRef inThis, std::size_t inCount,
                              const JSValueRef* inArguments, JSValueRef* outException) {
        return RunClosure(inCallee, {inContext, inThis, {inArguments, inCount}}, outException);
    };
    static const JSClassRef sClass = MakeClass("Function", {.callAsFunction = kCall});
    return sClass;
}

JSClassRef Engine::ConstructorClass() {
    constexpr auto kCall = [](JSContextRef, JSObjectRef inCallee, JSObjectRef, std::size_t, const JSValueRef*,
                              JSValueRef* outException) -> JSValueRef {
        const Engine& engine = *static_cast<const Closure*>(JSObjectGetPrivate(inCallee))->mEngine;
        *outException = engine.MakeError(engine.mTypeError, "A class must be called with new");
        return nullptr;
    };
    constexpr auto kConstruct = [](JSContextRef inContext, JSObjectRef inCallee, std::size_t inCount,
                                   const JSValueRef* inArguments, JSValueRef* outException) {
        // There is no `this` yet: the closure itself makes and returns the new object. Null means
        // that it threw and that the slot is already filled.
        const JSValueRef object = RunClosure(inCallee, {inContext, nullptr, {inArguments, inCount}}, outException);
        return object ? JSValueToObject(inContext, object, outException) : nullptr;
    };
    constexpr auto kHasInstance = [](JSContextRef inContext, JSObjectRef inCallee, JSValueRef inValue, JSValueRef*) {
        // Only a wrapper whose immediate prototype is this constructor's counts.
        // Object.create(Clip.prototype) is therefore no instance of Clip, as it has no native
        // object behind it.
        const Closure& closure = *static_cast<const Closure*>(JSObjectGetPrivate(inCallee));
        return JSValueIsObjectOfClass(inContext, inValue, WrapperClass()) &&
               JSObjectGetPrototype(inContext, JSValueToObject(inContext, inValue, nullptr)) == closure.mPrototype;
    };
    static const JSClassRef sClass =
        MakeClass("Function", {.callAsFunction = kCall, .callAsConstructor = kConstruct, .hasInstance = kHasInstance});
    return sClass;
}

JSObjectRef Engine::MakeCallable(JSClassRef inClass, Closure inClosure) {
    // The callable keeps the address of its Closure. A deque does not move its elements when it
    // grows at the end, so a running closure may make further functions; a vector would leave
    // those addresses dangling.
    const JSObjectRef callable = JSObjectMake(Context(), inClass, &mClosures.emplace_back(std::move(inClosure)));
    // Gives the callable what scripts expect of a function, such as call, apply and bind.
    JSObjectSetPrototype(Context(), callable, mFunctionPrototype);
    return callable;
}

// RunClosure calls this from its catch handlers, so a failure of the constructor is returned as a
// value and not thrown through Checked.
JSValueRef Engine::MakeError(JSValueRef inConstructor, std::string_view inMessage) const {
    // This fails when the stack is full. That failure then serves as the error.
    JSValueRef failure = nullptr;
    const JSValueRef message = MakeString(UTF8to16(inMessage));
    const JSValueRef error = JSObjectCallAsConstructor(Context(), ToObject(inConstructor), 1, &message, &failure);
    return failure ? failure : error;
}

// An object comes back as itself and a primitive is boxed, so 5 becomes a Number object. Undefined
// and null throw a TypeError, as Thrown.
JSObjectRef Engine::ToObject(JSValueRef inValue) const {
    return Checked(JSValueToObject, inValue);
}

} // namespace qelscripting

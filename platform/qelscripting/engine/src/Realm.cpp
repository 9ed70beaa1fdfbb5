/*
 * Connects one Engine to the host: it converts values in both directions, runs code in the engine
 * and reports what nobody caught. Native code enters through Enter, which does nothing once the
 * realm is closed and turns a Thrown into a report and a false. ToEngine files the resolve
 * function of each promise it makes in mPromises, where ResolvePromise later finds it by the
 * native promise. ToEngine and FromEngine do not catch Thrown themselves, so they rely on a caller
 * such as Enter or a native closure.
 */
#include <qelscripting/engine/src/Realm.h>

#include <qelscripting/ScriptObject.h>

#include <fmt/core.h>

#include <variant>

namespace qelscripting {
namespace {

using qelcore::string::UTF16to8;

// Merges lambdas into one callable, so that std::visit picks the one that fits the type a Value
// holds.
template <typename... Lambdas>
struct Overloads : Lambdas... {
    using Lambdas::operator()...;
};
template <typename... Lambdas>
Overloads(Lambdas...) -> Overloads<Lambdas...>;

} // namespace

// Enter cannot be used in here: shared_from_this throws until a shared_ptr owns the realm.
Realm::Realm(ScriptOutput inOutput) : mOutput(std::move(inOutput)) {
    mEngine.SetUnhandledRejectionHandler([this](const Invocation& inInvocation) {
        // Argument 0 is the promise and argument 1 the reason.
        ReportUncaught("Uncaught (in promise)", inInvocation[1]);
        return mEngine.MakeUndefined();
    });
    InstallGlobals();
    InstallClasses();
}

void Realm::SetGlobal(std::string_view inName, const Value& inValue) {
    // Enter catches only Thrown. The InternalErrorException for a PropList therefore reaches the
    // caller.
    Enter([&] { mEngine.Set(mEngine.Global(), inName, ToEngine(inValue)); });
}

bool Realm::Evaluate(std::string_view inSource, std::string_view inName) {
    // Set before the code runs, because a failure is reported inside Enter and DescribePlace may
    // fall back on this name.
    mScriptName = inName;
    return Enter([&] { mEngine.Evaluate(inSource, inName); });
}

void Realm::ResolvePromise(const NativePromiseP& inPromise, const Value& inValue) {
    // Taking the entry out before the call means that a second attempt finds nothing, even one
    // made while the first is running.
    if (const auto pending = mPromises.extract(inPromise)) {
        Enter([&] { mEngine.Call(pending.mapped(), {mEngine.Protect(ToEngine(inValue))}); });
    }
}

bool Realm::Enter(const std::function<void()>& inCode) {
    if (mIsClosed) {
        return false;
    }
    // The code may drop the realm's last other owner. This share keeps the engine alive until its
    // frames have returned.
    const auto keepAlive = shared_from_this();
    try {
        inCode();
        return true;
    } catch (const Thrown& thrown) {
        ReportUncaught("Uncaught", thrown.mValue);
        return false;
    }
}

void Realm::ReportUncaught(std::string_view inLabel, JSValueRef inThrown) {
    std::string place = mScriptName;
    try {
        place = DescribePlace(inThrown);
    } catch (const Thrown&) {
        // Even asking for its place throws.
    }
    const std::string text = Describe(inThrown);
    // Tested only now, since looking for the place can run a script's getter, and that may have
    // closed the realm.
    if (!mIsClosed) {
        mOutput.mError(fmt::format("{}: {} {}", place, inLabel, text));
    }
}

// Joins the parts up to the first one missing: "main.js", 3 and 14 give "main.js:3:14", and
// without a column "main.js:3". Without a sourceURL, or for a thrown 5, the script's name has to
// do.
std::string Realm::DescribePlace(JSValueRef inThrown) {
    std::string place;
    if (JSValueIsObject(mEngine.Context(), inThrown)) {
        for (const char* key : {"sourceURL", "line", "column"}) {
            const JSValueRef part = mEngine.Get(inThrown, key);
            if (JSValueIsUndefined(mEngine.Context(), part)) {
                break;
            }
            place += (place.empty() ? "" : ":") + UTF16to8(mEngine.ToText(part));
        }
    }
    return place.empty() ? mScriptName : place;
}

JSValueRef Realm::ToEngine(const Value& inValue) {
    const JSContextRef context = mEngine.Context();
    const Overloads convert{
        [&](Undefined) { return mEngine.MakeUndefined(); },
        [&](std::nullptr_t) { return JSValueMakeNull(context); },
        [&](bool inFlag) { return JSValueMakeBoolean(context, inFlag); },
        [&](double inNumber) { return JSValueMakeNumber(context, inNumber); },
        [&](const qelcore::UTF16String& inText) { return mEngine.MakeString(inText); },
        [&](const Array& inArray) -> JSValueRef {
            // The elements wait in heap memory while the conversion of later ones may trigger a
            // collection, so each is protected.
            std::vector<Protected> elements;
            elements.reserve(inArray.size());
            for (const Value& element : inArray) {
                elements.push_back(mEngine.Protect(ToEngine(element)));
            }
            return mEngine.MakeArray(elements);
        },
        [&](const AnonObject& inObject) -> JSValueRef {
            const JSObjectRef object = mEngine.MakeObject();
            for (const auto& [key, value] : inObject) {
                // If a key occurs twice, the later value stays.
                mEngine.Set(object, key, ToEngine(value));
            }
            return object;
        },
        [&](const PropList&) -> JSValueRef { throw InternalErrorException("A PropList cannot be given to a script"); },
        [&](const ScriptObjectP& inObject) -> JSValueRef {
            // The lookup throws if the object's class has no prototype in this realm.
            return inObject ? mEngine.Wrap(inObject, mPrototypes.at(inObject->GetClassName()))
                            : JSValueMakeNull(context);
        },
        [&](const NativePromiseP& inPromise) -> JSValueRef {
            if (!inPromise) {
                return JSValueMakeNull(context);
            }
            JSObjectRef resolve = nullptr;
            const JSObjectRef promise = mEngine.MakePromise(resolve);
            mPromises.emplace(inPromise, mEngine.Protect(resolve));
            return promise;
        },
    };
    return std::visit(convert, static_cast<const Value::variant&>(inValue));
}

Value Realm::FromEngine(JSValueRef inValue) {
    const JSContextRef context = mEngine.Context();
    switch (JSValueGetType(context, inValue)) {
    case kJSTypeUndefined:
        return Undefined();
    case kJSTypeNull:
        return nullptr;
    case kJSTypeBoolean:
        return JSValueToBoolean(context, inValue);
    case kJSTypeNumber:
        return mEngine.ToNumber(inValue);
    case kJSTypeString:
        return mEngine.ToText(inValue);
    case kJSTypeObject:
        // A wrapper is an object like any other to the engine, so it must be recognised before the
        // general case below.
        if (ScriptObjectP object = mEngine.Unwrap(inValue)) {
            return object;
        }
        // Arrays and functions end up here too. Properties are read only on request: for {a: {b:
        // 1}}, GetValue("a") gives another PropList, whose GetValue("b") gives 1. The lambda holds
        // a Protected and a bare `this`, so it must not outlive the realm.
        return PropList{[this, object = mEngine.Protect(inValue)](std::string_view inKey) {
            return FromEngine(mEngine.Get(object, inKey));
        }};
    default:
        // Thrown inside a native function, this reaches the script as a TypeError through
        // RunClosure.
        throw ParameterErrorException("Native code takes no Symbol or BigInt");
    }
}

} // namespace qelscripting

// What scripts expect of any host: a console and timers.

#include <qelscripting/engine/src/Realm.h>

#include <qelcore/threads/MainThread.h>

#include <algorithm>
#include <chrono>

namespace qelscripting {
namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr Milliseconds kLongestDelay = std::chrono::days(365);

// Anything but a positive number means at once.
qelcore::threads::Duration ToDelay(double inMilliseconds) {
    const Milliseconds delay(inMilliseconds > 0 ? inMilliseconds : 0);
    return std::chrono::ceil<qelcore::threads::Duration>(std::min(delay, kLongestDelay));
}

} // namespace

void Realm::InstallGlobals() {
    // The engine's own console drops everything, so its other common methods are taken over too.
    const JSObjectRef log = mEngine.MakeFunction(std::bind_front(&Realm::Log, this));
    for (const char* name : {"log", "info", "warn", "error"}) {
        mEngine.Set(mEngine.Get(mEngine.Global(), "console"), name, log);
    }
    mEngine.Set(mEngine.Global(), "setTimeout", mEngine.MakeFunction(std::bind_front(&Realm::SetTimeout, this)));
    mEngine.Set(mEngine.Global(), "clearTimeout", mEngine.MakeFunction(std::bind_front(&Realm::ClearTimeout, this)));
}

JSValueRef Realm::Log(const Invocation& inInvocation) {
    std::string line;
    const char* separator = "";
    for (const JSValueRef argument : inInvocation.mArguments) {
        line += std::exchange(separator, " ") + Describe(argument);
    }
    if (!mIsClosed) {
        mOutput.mLog(line);
    }
    return mEngine.MakeUndefined();
}

// An array, or an object that has no text of its own, reads better as JSON. No value makes this throw.
std::string Realm::Describe(JSValueRef inValue) {
    constexpr std::u16string_view kNoText = u"[object Object]";
    qelcore::UTF16String text(kNoText);
    try {
        text = mEngine.ToText(inValue);
    } catch (const Thrown&) {
        // It has no prototype, say, or is an array with a symbol in it.
    }
    const bool isData =
        JSValueIsArray(mEngine.Context(), inValue) || (JSValueIsObject(mEngine.Context(), inValue) && text == kNoText);
    const qelcore::UTF16String json = isData ? mEngine.ToJSON(inValue) : u"";
    return qelcore::string::UTF16to8(json.empty() ? text : json);
}

JSValueRef Realm::SetTimeout(const Invocation& inInvocation) {
    if (!mEngine.IsFunction(inInvocation[0])) {
        throw ParameterErrorException("setTimeout: argument 1 must be a function");
    }
    const auto delay = ToDelay(mEngine.ToNumber(inInvocation[1]));
    Timer timer{mEngine.Protect(inInvocation[0])};
    for (std::size_t i = 2; i < inInvocation.mArguments.size(); ++i) {
        timer.mArguments.push_back(mEngine.Protect(inInvocation[i]));
    }

    const double id = ++mLastTimerID;
    mTimers.emplace(id, std::move(timer));
    const auto fire = [contextHdl = GetContextHdl(), id] {
        if (const auto realm = std::static_pointer_cast<Realm>(Find(contextHdl))) {
            realm->FireTimer(id);
        }
    };
    qelcore::threads::AsyncCallFromMainThread(fire, delay);
    return ToEngine(id);
}

JSValueRef Realm::ClearTimeout(const Invocation& inInvocation) {
    // The test also keeps NaN, which is equivalent to every key, away from the map.
    if (const double id = mEngine.ToNumber(inInvocation[0]); id > 0) {
        mTimers.erase(id);
    }
    return mEngine.MakeUndefined();
}

void Realm::FireTimer(double inID) {
    if (const auto timer = mTimers.extract(inID)) {
        Enter([&] { mEngine.Call(timer.mapped().mHandler, timer.mapped().mArguments); });
    }
}

} // namespace qelscripting

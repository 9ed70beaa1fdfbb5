// Runs JavaScript, in JavaScriptCore. A context has globals of its own: every registered script class, `console.log`,
// `setTimeout` and `clearTimeout`. Its timers, promises and events arrive through the main thread's queue, which the
// host keeps draining.
//
// Main thread only. With the first context of a process, the engine starts its threads and installs handlers for
// SIGSEGV, SIGBUS and SIGUSR1.
#pragma once

#include <qelcore/Export.h>
#include <qelscripting/Value.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qelscripting {

class Realm;

// Where a context's lines go, each without a line feed. An empty function means the console's streams: standard output
// and standard error.
struct ScriptOutput {
    std::function<void(const std::string&)> mLog;
    // An exception that nobody caught or a rejection that nobody handled, as "main.js:3:14: Uncaught Error: oops". The
    // engine knows the place only of an Error; for anything else this names the script that was evaluated last.
    std::function<void(const std::string&)> mError;
};

class QEL_EXPORT ScriptContext {
public:
    // Throws qel_exception on any other thread than the main one.
    explicit ScriptContext(ScriptOutput inOutput = {});

    // Drops the timers, promises and subscriptions that are outstanding, and releases every native object. It may be
    // called from anything that the script calls; the code that is running then ends in silence.
    ~ScriptContext();

    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    ContextHdl GetContextHdl() const;

    // Hands the script a value, such as one from ToScript.
    void SetGlobal(std::string_view inName, const Value& inValue);

    // Runs UTF-8 source, known as inName in errors. False, after reporting it, if it does not parse or throws.
    bool Evaluate(std::string_view inSource, std::string_view inName);

    // Whether a timer or a promise of native code is outstanding. Subscriptions do not count.
    bool HasPendingWork() const;

private:
    const std::shared_ptr<Realm> mRealm;
};

// Runs a script in a context of its own, and drains the main thread's queue until the script has no work pending and
// the queue is empty. Stops and answers false at the first uncaught error or rejection, and if the application shuts
// down meanwhile.
QEL_EXPORT bool RunScript(std::string_view inSource, std::string_view inName, ScriptOutput inOutput = {});

} // namespace qelscripting

/*
 * Lets native code run scripts, either in a ScriptContext that it keeps and feeds itself or
 * through RunScript, which runs one script until it has nothing left to do. A ScriptContext only
 * forwards to its Realm, which is shared because running code may hold it beyond the context's
 * life. RunScript must itself work off the main thread's queue, since timers and events arrive
 * there.
 */
#include <qelscripting/engine/ScriptContext.h>

#include <qelcore/console/OutputStream.h>
#include <qelcore/threads/MainThread.h>
#include <qelscripting/engine/src/Realm.h>

#include <chrono>
#include <optional>

namespace qelscripting {
namespace {

namespace threads = qelcore::threads;

// How soon RunScript notices a shutdown, after which nothing would wake it.
constexpr std::chrono::milliseconds kShutdownCheckInterval{200};

// Fills in what the caller left empty, so the realm can call both functions without a test.
ScriptOutput WithDefaults(ScriptOutput inOutput) {
    if (!inOutput.mLog) {
        inOutput.mLog = [](const std::string& inLine) { qelcore::console::UTF16Out() << inLine + '\n'; };
    }
    if (!inOutput.mError) {
        inOutput.mError = [](const std::string& inLine) { qelcore::console::Debug() << inLine + '\n'; };
    }
    return inOutput;
}

bool MainThreadTakesCalls() {
    return threads::GetRegisteredMainThread()->Post([] {});
}

} // namespace

ScriptContext::ScriptContext(ScriptOutput inOutput)
    : mRealm(std::make_shared<Realm>(WithDefaults(std::move(inOutput)))) {}

ScriptContext::~ScriptContext() {
    // Code that is still running may keep the realm alive, so it is told to fall silent.
    mRealm->Close();
}

ContextHdl ScriptContext::GetContextHdl() const {
    return mRealm->GetContextHdl();
}

void ScriptContext::SetGlobal(std::string_view inName, const Value& inValue) {
    mRealm->SetGlobal(inName, inValue);
}

bool ScriptContext::Evaluate(std::string_view inSource, std::string_view inName) {
    return mRealm->Evaluate(inSource, inName);
}

bool ScriptContext::HasPendingWork() const {
    return mRealm->HasPendingWork();
}

bool RunScript(std::string_view inSource, std::string_view inName, ScriptOutput inOutput) {
    const ScriptOutput output = WithDefaults(std::move(inOutput));
    std::optional<ScriptContext> context;
    // The realm calls this for an uncaught error, perhaps while the script is still running.
    // Emptying the context first ends the loop below and silences the script, so only one error is
    // reported.
    const auto fail = [&](const std::string& inLine) {
        context.reset();
        output.mError(inLine);
    };
    context.emplace(ScriptOutput{output.mLog, fail});
    // The result is not needed: a failure has already emptied the context through fail.
    context->Evaluate(inSource, inName);

    while (context) {
        if (!context->HasPendingWork()) {
            // The events that the script has caused are still on their way, and their handlers may start more work.
            if (threads::DrainMainThreadQueue() == 0) {
                return true;
            }
        } else if (threads::DrainMainThreadQueue(kShutdownCheckInterval) == 0 && !MainThreadTakesCalls()) {
            // An idle interval alone proves nothing, as a timer may be due much later. Only when
            // the main thread also refuses calls is waiting pointless.
            fail(std::string(inName) + ": The application shut down before the script had finished");
        }
    }
    return false;
}

} // namespace qelscripting

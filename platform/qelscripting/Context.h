// What the bridge needs of a script engine. An adapter derives from Context; engine/ScriptContext.h is the one that
// comes with the library. Contexts live on the main thread, and everything here is for that thread only.
#pragma once

#include <qelcore/Export.h>
#include <qelscripting/Value.h>

#include <memory>

namespace qelscripting {

// Must be owned by a std::shared_ptr.
class QEL_EXPORT Context : public std::enable_shared_from_this<Context> {
public:
    // Null once the context is gone.
    static std::shared_ptr<Context> Find(ContextHdl inContextHdl);

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    virtual ~Context();

    ContextHdl GetContextHdl() const { return mContextHdl; }

    // Calls the handlers that the script has attached to inTarget under the name of the event's class.
    virtual void DispatchEvent(const ScriptObject& inTarget, const ScriptObjectP& inEvent) = 0;

    // Does nothing unless the script holds the promise and it is still pending.
    virtual void ResolvePromise(const NativePromiseP& inPromise, const Value& inValue) = 0;

protected:
    Context();

private:
    const ContextHdl mContextHdl;
};

} // namespace qelscripting

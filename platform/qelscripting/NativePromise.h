// The result of a member that works in the background. The member returns the promise, which the script receives as one
// of the engine's own, and resolves it later.
#pragma once

#include <qelcore/Export.h>
#include <qelscripting/Value.h>

#include <memory>

namespace qelscripting {

// Must be owned by a NativePromiseP. It does not keep its context alive.
class QEL_EXPORT NativePromise : public std::enable_shared_from_this<NativePromise> {
public:
    explicit NativePromise(ContextHdl inContextHdl) : mContextHdl(inContextHdl) {}

    // Any thread. The script hears of it later, on the main thread, if its context is still there. Only the first call
    // has an effect.
    void Resolve(Value inValue);

private:
    const ContextHdl mContextHdl;
};

} // namespace qelscripting

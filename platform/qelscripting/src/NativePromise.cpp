#include <qelscripting/NativePromise.h>

#include <qelcore/threads/MainThread.h>
#include <qelscripting/Context.h>

namespace qelscripting {

void NativePromise::Resolve(Value inValue) {
    qelcore::threads::CallFromMainThread([self = shared_from_this(), value = std::move(inValue)] {
        if (const auto context = Context::Find(self->mContextHdl)) {
            context->ResolvePromise(self, value);
        }
    });
}

} // namespace qelscripting

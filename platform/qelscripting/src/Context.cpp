#include <qelscripting/Context.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Immortal.h>

#include <map>

namespace qelscripting {
namespace {

// Touched by the main thread only.
struct Contexts {
    int mLastHandle = 0;
    std::map<ContextHdl, Context*> mLiving;
};

Contexts& GetContexts() {
    static qelcore::utility::Immortal<Contexts> sContexts;
    return *sContexts;
}

ContextHdl Enrol(Context& inContext) {
    QEL_REQUIRE(qelcore::threads::CurrentThreadIsMainThread(), "Scripts run on the main thread");
    Contexts& contexts = GetContexts();
    const ContextHdl handle{++contexts.mLastHandle};
    contexts.mLiving.emplace(handle, &inContext);
    return handle;
}

} // namespace

std::shared_ptr<Context> Context::Find(ContextHdl inContextHdl) {
    const auto& living = GetContexts().mLiving;
    const auto found = living.find(inContextHdl);
    return found == living.end() ? nullptr : found->second->weak_from_this().lock();
}

Context::Context() : mContextHdl(Enrol(*this)) {}

Context::~Context() {
    GetContexts().mLiving.erase(mContextHdl);
}

} // namespace qelscripting

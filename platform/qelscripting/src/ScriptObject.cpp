#include <qelscripting/ScriptObject.h>

#include <qelscripting/ScriptDefinitions.h>

#include <fmt/core.h>

namespace qelscripting {

ScriptObject::~ScriptObject() = default;

bool ScriptObject::IsEqual(const ScriptObjectP& inOther) const {
    return inOther.get() == this;
}

void ScriptObject::RequireBound(bool inIsBound) const {
    if (!inIsBound) {
        throw InternalErrorException(fmt::format("This {} is not bound to anything", mClassName));
    }
}

ScriptObjectP utils::CreateScriptObject(ContextHdl inContextHdl, std::string_view inClassName,
                                        const std::function<void(ScriptObject&)>& inInitializer) {
    const auto* definition = definition::ScriptDefinitions::GetInstance().Find(inClassName);
    if (!definition) {
        return nullptr;
    }
    ScriptObjectP object = definition->mCreate();
    object->mClassName = definition->mClassName;
    object->mContextHdl = inContextHdl;
    if (inInitializer) {
        inInitializer(*object);
    }
    return object;
}

} // namespace qelscripting

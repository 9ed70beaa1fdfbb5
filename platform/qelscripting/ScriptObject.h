// The native half of an object that a script holds. A script class derives from ScriptObject and describes itself as
// ScriptObjectDefinition.h explains. Objects are used on the main thread and need no locks; one lives until both the
// script's garbage collector and native code have let go of it.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/Guid.h>
#include <qelscripting/Value.h>

#include <functional>
#include <memory>
#include <string_view>

namespace qelscripting {

namespace utils {

// Makes an object of a registered class and runs the initialiser, if there is one, on it. Null for an unknown class.
QEL_EXPORT ScriptObjectP CreateScriptObject(ContextHdl inContextHdl, std::string_view inClassName,
                                            const std::function<void(ScriptObject&)>& inInitializer = {});

// The same for a class that is known by its type. The arguments go to its Initialize.
template <typename T, typename... Args>
std::shared_ptr<T> CreateScriptObject(ContextHdl inContextHdl, const Args&... inArgs) {
    const auto initialize = [&](ScriptObject& ioObject) {
        if (auto* object = dynamic_cast<T*>(&ioObject)) {
            object->Initialize(inArgs...);
        }
    };
    return std::dynamic_pointer_cast<T>(CreateScriptObject(inContextHdl, T::kClassName, initialize));
}

} // namespace utils

class QEL_EXPORT ScriptObject : public std::enable_shared_from_this<ScriptObject> {
public:
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;
    virtual ~ScriptObject();

    // Both are set by CreateScriptObject, after the constructor.
    std::string_view GetClassName() const { return mClassName; }
    ContextHdl GetContextHdl() const { return mContextHdl; }

    // What a script's `a.equals(b)` answers. Unless it is overridden, whether they are the same object.
    virtual bool IsEqual(const ScriptObjectP& inOther) const;

protected:
    ScriptObject() = default;

    // For an object that stands for a native one. A script can construct any class, and then gets an object that stands
    // for nothing: this throws InternalErrorException for those.
    void RequireBound(bool inIsBound) const;

private:
    friend ScriptObjectP utils::CreateScriptObject(ContextHdl, std::string_view,
                                                   const std::function<void(ScriptObject&)>&);

    std::string_view mClassName;
    ContextHdl mContextHdl{};
};

// A second base of a class whose objects can be passed where a member takes a T.
template <typename T>
class QEL_EXPORT ScriptCastInterface {
public:
    virtual T GetCastValue() const = 0;

protected:
    virtual ~ScriptCastInterface() = default;
};

namespace utility {

// Lets a member return a T. Specialise it with
//
//     ScriptObjectP operator()(const T&, ContextHdl) const;
template <typename T>
struct TransformObjectIntoScriptingObject;

} // namespace utility

namespace dom {

// An object of the class "Guid", which has "toString" and can be passed where a member takes a Guid.
QEL_EXPORT ScriptObjectP CreateGUIDObject(const qelcore::Guid& inGuid, ContextHdl inContextHdl);

} // namespace dom

template <>
struct utility::TransformObjectIntoScriptingObject<qelcore::Guid> {
    ScriptObjectP operator()(const qelcore::Guid& inGuid, ContextHdl inContextHdl) const {
        return dom::CreateGUIDObject(inGuid, inContextHdl);
    }
};

} // namespace qelscripting

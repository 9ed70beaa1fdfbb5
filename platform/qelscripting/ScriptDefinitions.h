// The script classes of the process, as data: what an engine's adapter, or a generator of documentation, reads. To
// write a class, see ScriptObjectDefinition.h. Every text here is a literal.
#pragma once

#include <qelcore/Export.h>
#include <qelscripting/Value.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace qelscripting::definition {

enum class Modifier { kInstance = 0, kClassLevel = 1 };

enum class ThreadOption : std::uint32_t {
    kScriptThread = 0x80000, // Wherever the script runs.
    kMainThread = 0x400000,
};

enum class Visibility : std::uint32_t {
    kVisible = 0,
    kHidden = 0x10000, // Can be reached, but is not enumerated.
};

// A class whose namespace is its own name is a global; in any other it is a member of the global of that name.
struct Namespace {
    std::string_view mName;
    Visibility mVisibility;
};

struct Parameter {
    std::string_view mName;
    std::string_view mTypeName;
    bool mIsOptional;
};

// One use of a member by a script.
struct Call {
    ContextHdl mContextHdl;
    ScriptObjectP mObject; // `this`, if that is a script object.
    std::span<const Value> mArguments;
};

struct QEL_EXPORT Member {
    enum class Kind { kConstructor, kMethod, kReadonlyProperty, kConstant };

    // Checks the thread and the arguments, and runs the host function. Surplus arguments are ignored. Throws
    // ParameterErrorException, or whatever the function throws.
    Value Invoke(const Call& inCall) const;

    Kind mKind;
    std::string_view mName;
    std::string_view mDocumentation;
    Modifier mModifier = Modifier::kInstance;
    ThreadOption mThreadOption = ThreadOption::kScriptThread;
    std::string_view mTypeName; // Of the result or the value.
    std::vector<Parameter> mParameters;
    std::function<Value(const Member&, const Call&)> mFunction;
};

struct ScriptObjectDefinitionBase {
    std::string_view mClassName;
    std::string_view mDocumentation;
    ScriptObjectP (*mCreate)() = nullptr;
    std::vector<Namespace> mNamespaces;
    std::vector<Member> mMembers; // In the order of registration.
    bool mIsEvent = false;
    bool mIsEventTarget = false; // Its objects have addEventListener and removeEventListener.
};

// Thread-safe. Definitions are built when they are first asked for, and then never change or go away.
class QEL_EXPORT ScriptDefinitions {
public:
    using Creator = ScriptObjectDefinitionBase (*)();

    static ScriptDefinitions& GetInstance();

    // The creator must not call this object.
    void AddObjectDefinition(Creator inCreator);

    // In the order of registration.
    std::vector<const ScriptObjectDefinitionBase*> GetObjectDefinitions();

    // Null if there is no such class.
    const ScriptObjectDefinitionBase* Find(std::string_view inClassName);

private:
    // Needs mMutex.
    void RunCreators();

    std::mutex mMutex; // Guards the members below.
    std::vector<Creator> mCreators;
    std::deque<ScriptObjectDefinitionBase> mDefinitions; // Of the first creators, one each.
};

} // namespace qelscripting::definition

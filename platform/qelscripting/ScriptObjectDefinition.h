// How a script class describes itself. Parameter and result types come from the C++ signatures (see Conversions.h), so
// a member is one line:
//
//     struct ClipObject : ScriptObject {
//         static constexpr std::string_view kClassName = "Clip";
//         static constexpr std::string_view kDocumentation = "A clip on the timeline.";
//
//         static void DefineScriptObject(definition::ScriptObjectDefinition<ClipObject>& ioClass) {
//             ioClass.SetNamespace("editor");
//             ioClass.RegisterMethod("rename", &Clip::Rename, {"name"}, "Give the clip a new name.");
//         }
//
//         Clip& GetNativeObject();
//     };
//
//     const factory::ScriptObjectDefinitionRegistrar<ClipObject> kRegistrar;
//
// A host function is a function, a member function or a lambda. That of an instance member first takes a reference: to
// the script object, or to what the object's GetNativeObject returns. That of a class-level member may first take the
// ContextHdl. The script's arguments follow. Every text is a literal.
#pragma once

#include <qelcore/Export.h>
#include <qelscripting/Conversions.h>
#include <qelscripting/ScriptDefinitions.h>
#include <qelscripting/ScriptObject.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qelscripting::definition {

using ParameterNames = std::initializer_list<std::string_view>;

namespace detail {

template <typename... Types>
struct List {};

// The parameters of a host function, without references and const. A member function's object is the first.
template <typename Result, typename... Args>
List<std::remove_cvref_t<Args>...> ParametersOf(Result (*)(Args...));
template <typename Result, typename Class, typename... Args>
List<Class, std::remove_cvref_t<Args>...> ParametersOf(Result (Class::*)(Args...));
template <typename Result, typename Class, typename... Args>
List<Class, std::remove_cvref_t<Args>...> ParametersOf(Result (Class::*)(Args...) const);
template <typename Closure, typename... Args>
List<Args...> WithoutFirst(List<Closure, Args...>);
template <typename Lambda>
auto ParametersOf(const Lambda&) -> decltype(WithoutFirst(ParametersOf(&Lambda::operator())));

QEL_EXPORT void NameParameters(Member& ioMember, ParameterNames inNames);

// Throws ParameterErrorException if the argument is missing and not optional.
QEL_EXPORT const Value& GetArgument(const Member& inMember, const Call& inCall, std::size_t inIndex);

// Each throws a ParameterErrorException that names the member.
[[noreturn]] QEL_EXPORT void RejectArgument(const Member& inMember, std::size_t inIndex, std::string_view inReason);
[[noreturn]] QEL_EXPORT void RejectObject(const Member& inMember, std::string_view inClassName);

template <typename T>
T ConvertArgument(const Member& inMember, const Call& inCall, std::size_t inIndex) {
    const Value& argument = GetArgument(inMember, inCall, inIndex);
    try {
        return FromScript<T>(argument);
    } catch (const ParameterErrorException& error) {
        RejectArgument(inMember, inIndex, error.what());
    }
}

// From left to right, so that the error is about the first bad argument.
template <typename... Args, std::size_t... kIndices>
std::tuple<Args...> ConvertArguments(const Member& inMember, const Call& inCall, std::index_sequence<kIndices...>) {
    return {ConvertArgument<Args>(inMember, inCall, kIndices)...};
}

// Completes a member from a function that takes the member, the call and then the script's arguments.
template <typename... Args, typename Function>
void Bind(Member& ioMember, Function inFunction) {
    using Result = std::remove_cvref_t<std::invoke_result_t<Function, const Member&, const Call&, Args&...>>;

    ioMember.mTypeName = ScriptTypeName<Result>();
    ioMember.mParameters = {Parameter{{}, ScriptTypeName<Args>(), qelscripting::detail::kIsOptional<Args>}...};
    ioMember.mFunction = [inFunction](const Member& inMember, const Call& inCall) -> Value {
        auto arguments = ConvertArguments<Args...>(inMember, inCall, std::index_sequence_for<Args...>());
        const auto run = [&](Args&... inArgs) { return inFunction(inMember, inCall, inArgs...); };
        if constexpr (std::is_void_v<Result>) {
            std::apply(run, arguments);
            return Undefined();
        } else {
            return ToScript(std::apply(run, arguments), inCall.mContextHdl);
        }
    };
}

template <typename Self, typename Function, typename Receiver, typename... Args>
void BindToInstance(Member& ioMember, Function inFunction, List<Receiver, Args...>) {
    Bind<Args...>(ioMember, [inFunction](const Member& inMember, const Call& inCall, Args&... inArgs) {
        auto* self = dynamic_cast<Self*>(inCall.mObject.get());
        if (!self) {
            RejectObject(inMember, Self::kClassName);
        }
        if constexpr (std::is_base_of_v<Receiver, Self>) {
            return std::invoke(inFunction, *self, inArgs...);
        } else {
            return std::invoke(inFunction, self->GetNativeObject(), inArgs...);
        }
    });
}

template <typename Function, typename... Args>
void BindToClass(Member& ioMember, Function inFunction, List<Args...>) {
    Bind<Args...>(ioMember,
                  [inFunction](const Member&, const Call&, Args&... inArgs) { return inFunction(inArgs...); });
}

template <typename Function, typename... Args>
void BindToClass(Member& ioMember, Function inFunction, List<ContextHdl, Args...>) {
    Bind<Args...>(ioMember, [inFunction](const Member&, const Call& inCall, Args&... inArgs) {
        return inFunction(inCall.mContextHdl, inArgs...);
    });
}

} // namespace detail

template <typename Self>
class ScriptObjectDefinition : public ScriptObjectDefinitionBase {
public:
    static ScriptObjectDefinitionBase Create() {
        ScriptObjectDefinition definition;
        definition.mClassName = Self::kClassName;
        definition.mDocumentation = Self::kDocumentation;
        definition.mCreate = []() -> ScriptObjectP { return std::make_shared<Self>(); };
        Self::DefineScriptObject(definition);
        return definition;
    }

    // A class may be in several.
    void SetNamespace(std::string_view inName, Visibility inVisibility = Visibility::kVisible) {
        mNamespaces.push_back({inName, inVisibility});
    }

    // Runs on the new object when a script says `new`.
    void RegisterConstructor(auto inFunction, ParameterNames inNames) {
        Add<Modifier::kInstance>({Member::Kind::kConstructor, Self::kClassName}, inFunction, inNames);
    }

    void RegisterMethod(std::string_view inName, auto inFunction, ParameterNames inNames,
                        std::string_view inDocumentation, ThreadOption inThreadOption = ThreadOption::kScriptThread) {
        Add<Modifier::kInstance>({Member::Kind::kMethod, inName, inDocumentation, {}, inThreadOption}, inFunction,
                                 inNames);
    }

    void RegisterClassMethod(std::string_view inName, auto inFunction, ParameterNames inNames,
                             std::string_view inDocumentation) {
        Add<Modifier::kClassLevel>({Member::Kind::kMethod, inName, inDocumentation}, inFunction, inNames);
    }

    void RegisterPropertyReadonly(std::string_view inName, auto inGetter, std::string_view inDocumentation = {}) {
        Add<Modifier::kInstance>({Member::Kind::kReadonlyProperty, inName, inDocumentation}, inGetter, {});
    }

    void RegisterClassPropertyReadonly(std::string_view inName, auto inGetter, std::string_view inDocumentation) {
        Add<Modifier::kClassLevel>({Member::Kind::kReadonlyProperty, inName, inDocumentation}, inGetter, {});
    }

    // Constants are class-level.
    void RegisterPropertyConst(std::string_view inName, auto inValue, std::string_view inDocumentation) {
        Member member{Member::Kind::kConstant, inName, inDocumentation, Modifier::kClassLevel};
        detail::Bind<>(member, [inValue](const Member&, const Call&) { return inValue; });
        mMembers.push_back(std::move(member));
    }

private:
    template <Modifier kModifier>
    void Add(Member inMember, auto inFunction, ParameterNames inNames) {
        using Parameters = decltype(detail::ParametersOf(inFunction));

        inMember.mModifier = kModifier;
        if constexpr (kModifier == Modifier::kInstance) {
            detail::BindToInstance<Self>(inMember, inFunction, Parameters());
        } else {
            detail::BindToClass(inMember, inFunction, Parameters());
        }
        detail::NameParameters(inMember, inNames);
        mMembers.push_back(std::move(inMember));
    }
};

} // namespace qelscripting::definition

namespace qelscripting::factory {

// A static one registers its classes, in this order, when their library is loaded. That library must then stay loaded.
// Contexts that exist already do not get the classes.
template <typename... Classes>
struct ScriptObjectDefinitionRegistrar {
    ScriptObjectDefinitionRegistrar() {
        auto& definitions = definition::ScriptDefinitions::GetInstance();
        (definitions.AddObjectDefinition(&definition::ScriptObjectDefinition<Classes>::Create), ...);
    }
};

} // namespace qelscripting::factory

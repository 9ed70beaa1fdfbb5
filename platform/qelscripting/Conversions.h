// How C++ types cross to and from scripts.
//
//     "boolean"   bool
//     "number"    any other arithmetic type, or an enumeration; an integer parameter takes only what it can hold
//     "string"    UTF8String, UTF16String; as a result, also a view or a literal
//     "Object"    PropList, as a parameter
//     "Array"     any other range, as a result
//     "object"    everything else: script objects, promises and AnonObject as they are, other results through
//                 TransformObjectIntoScriptingObject, other parameters through ScriptCastInterface
//
// A std::optional parameter may be left out. Nothing is coerced: a number is no string, and null is only an "object".
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelscripting/ScriptObject.h>
#include <qelscripting/Value.h>

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <ranges>
#include <string_view>
#include <type_traits>

namespace qelscripting {

namespace detail {

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <typename T>
concept Number = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::same_as<T, bool>;
template <typename T>
concept UTF8Text = std::convertible_to<const T&, std::string_view>;
template <typename T>
concept UTF16Text = std::convertible_to<const T&, std::u16string_view>;
template <typename T>
concept Sequence = std::ranges::range<T> && !std::same_as<T, AnonObject>;

// Each throws ParameterErrorException; the second asserts first.
[[noreturn]] QEL_EXPORT void RejectValue(std::string_view inExpected);
[[noreturn]] QEL_EXPORT void RejectCast();

template <typename T>
const T& Expect(const Value& inValue, std::string_view inExpected) {
    if (const T* value = std::get_if<T>(&inValue)) {
        return *value;
    }
    RejectValue(inExpected);
}

template <std::integral T>
T ExpectInteger(const Value& inValue) {
    using Limits = std::numeric_limits<T>;
    const double number = Expect<double>(inValue, "a number");
    if (number != std::trunc(number) || number < static_cast<double>(Limits::min()) ||
        number >= std::ldexp(1.0, Limits::digits)) {
        RejectValue("an integer within range");
    }
    return static_cast<T>(number);
}

} // namespace detail

template <typename T>
constexpr std::string_view ScriptTypeName() {
    if constexpr (detail::kIsOptional<T>) {
        return ScriptTypeName<typename T::value_type>();
    } else if constexpr (std::is_void_v<T>) {
        return "undefined";
    } else if constexpr (std::same_as<T, bool>) {
        return "boolean";
    } else if constexpr (detail::Number<T>) {
        return "number";
    } else if constexpr (detail::UTF8Text<T> || detail::UTF16Text<T>) {
        return "string";
    } else if constexpr (std::same_as<T, PropList>) {
        return "Object";
    } else if constexpr (detail::Sequence<T>) {
        return "Array";
    } else {
        return "object";
    }
}

// The native value that a script object stands for; T() for null. Anything else asserts and throws
// ParameterErrorException.
template <typename T>
T qel_scripting_cast(const Value& inValue) {
    if (std::holds_alternative<std::nullptr_t>(inValue)) {
        return T();
    }
    const auto* object = std::get_if<ScriptObjectP>(&inValue);
    const auto* source = object ? dynamic_cast<const ScriptCastInterface<T>*>(object->get()) : nullptr;
    if (!source) {
        detail::RejectCast();
    }
    return source->GetCastValue();
}

// Throws ParameterErrorException for a value of another type.
template <typename T>
T FromScript(const Value& inValue) {
    if constexpr (detail::kIsOptional<T>) {
        return std::holds_alternative<Undefined>(inValue) ? T() : T(FromScript<typename T::value_type>(inValue));
    } else if constexpr (std::same_as<T, bool>) {
        return detail::Expect<bool>(inValue, "a boolean");
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(detail::ExpectInteger<std::underlying_type_t<T>>(inValue));
    } else if constexpr (std::integral<T>) {
        return detail::ExpectInteger<T>(inValue);
    } else if constexpr (std::same_as<T, double>) {
        return detail::Expect<double>(inValue, "a number");
    } else if constexpr (std::same_as<T, qelcore::UTF16String>) {
        return detail::Expect<T>(inValue, "a string");
    } else if constexpr (std::same_as<T, qelcore::UTF8String>) {
        return qelcore::string::UTF16to8(detail::Expect<qelcore::UTF16String>(inValue, "a string"));
    } else if constexpr (std::same_as<T, PropList>) {
        return detail::Expect<T>(inValue, "a plain object");
    } else {
        static_assert(ScriptTypeName<T>() == "object", "No argument converts to this type");
        return qel_scripting_cast<T>(inValue);
    }
}

template <typename T>
Value ToScript(const T& inValue, ContextHdl inContextHdl) {
    if constexpr (detail::Number<T>) {
        return static_cast<double>(inValue);
    } else if constexpr (detail::UTF8Text<T>) {
        return qelcore::string::UTF8to16(inValue);
    } else if constexpr (detail::UTF16Text<T>) {
        return qelcore::UTF16String(inValue);
    } else if constexpr (detail::Sequence<T>) {
        Array array;
        for (const auto& element : inValue) {
            array.push_back(ToScript(element, inContextHdl));
        }
        return array;
    } else if constexpr (std::convertible_to<const T&, Value>) {
        return inValue;
    } else {
        return utility::TransformObjectIntoScriptingObject<T>()(inValue, inContextHdl);
    }
}

} // namespace qelscripting

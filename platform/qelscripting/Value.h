// What crosses between native code and scripts, in a form that belongs to no engine, and the errors that a script sees.
// Members seldom handle a Value: Conversions.h maps it to and from their own parameter and result types.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qelscripting {

class NativePromise;
class ScriptObject;
struct Property;
struct Value;

using NativePromiseP = std::shared_ptr<NativePromise>;
using ScriptObjectP = std::shared_ptr<ScriptObject>;

// Names a context without keeping it alive. No two contexts of a process get the same one.
enum class ContextHdl : int {};

using Undefined = std::monostate;

// Results that become a new array and a new plain object.
using Array = std::vector<Value>;
using AnonObject = std::vector<Property>;

// An argument that is one of the script's own objects. Nothing is copied from it, so its size and shape do not matter.
struct PropList {
    // Undefined for a missing key. It may run the script's getters and throw what they throw. Valid only during the
    // call that received the argument.
    std::function<Value(std::string_view inKey)> GetValue;
};

// A null ScriptObjectP or NativePromiseP is null to the script.
struct Value : std::variant<Undefined, std::nullptr_t, bool, double, qelcore::UTF16String, Array, AnonObject, PropList,
                            ScriptObjectP, NativePromiseP> {
    using variant::variant;
};

struct Property {
    std::string mKey;
    Value mValue;
};

// Whatever a member throws becomes an error in the script, with the same message. These two say that it is meant to.

// Becomes an Error.
class QEL_EXPORT InternalErrorException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A missing or wrong argument. Becomes a TypeError.
class QEL_EXPORT ParameterErrorException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qelscripting

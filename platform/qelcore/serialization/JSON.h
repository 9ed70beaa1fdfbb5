// JSON values, with their parser, their writer and typed access to them.
//
//     JSONValue document;
//     AddToObject(document, "count", 3);
//     AddToObject(document, "names", std::vector<UTF8String>{"a", "b"});
//     const UTF8String text = GetJSONUTF8String(document);
//
//     if (const JSONValuePtr parsed = JSONParse(text)) {
//         const auto count = ExtractPropertyFromObject<int>(*parsed, "count");
//     }
//
// A value of another type than the one asked for throws boost::bad_any_cast, unless the function's name ends in
// OrEmpty. Copies of a container share its elements. Nothing is locked: a value may be read from many threads, or
// changed by one.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>
#include <qelcore/utility/ImmutableString.h>

#include <boost/any.hpp>

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace qelcore::serialization {

// Holds nothing (null), bool, std::int64_t, std::uint64_t, double, UTF8String, grammar::object or grammar::array. The
// parser uses std::uint64_t only above the range of std::int64_t. A value made by hand may also hold a float, a
// 32-bit integer, or an InPlaceJSON, which only the writer reads.
using JSONValue = boost::any;
using JSONValuePtr = std::shared_ptr<JSONValue>;

namespace grammar {
using object = std::map<UTF8String, JSONValuePtr, std::less<>>;
using array = std::vector<JSONValuePtr>;
} // namespace grammar

// Parsing

// Text whose containers nest deeper than this counts as malformed.
inline constexpr std::size_t kMaxJSONDepth = 128;

class QEL_EXPORT parse_exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Null if the text is not exactly one JSON value in UTF-8. Of two members with one name, the last is kept.
QEL_EXPORT JSONValuePtr JSONParse(std::string_view inText);

// The same, but throws parse_exception. Its message says what is wrong and where, and never quotes the text.
QEL_EXPORT JSONValue JSONParseOrThrow(std::string_view inText);

// Conversion

// Specialise this for a type of your own, with either or both of
//
//     static JSONValue ToJSON(const T&);
//     static T FromJSON(const JSONValue&);
//
// Booleans, numbers, every kind of text, vectors and maps with text keys are covered at the end of this file.
template <typename T>
struct JSONConvert;

struct InPlaceJSON;

template <typename T>
JSONValue ToJSON(T&& inValue) {
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::same_as<Plain, JSONValue> || std::same_as<Plain, grammar::object> ||
                  std::same_as<Plain, grammar::array> || std::same_as<Plain, UTF8String> ||
                  std::same_as<Plain, InPlaceJSON>) {
        return std::forward<T>(inValue);
    } else {
        return JSONConvert<Plain>::ToJSON(inValue);
    }
}

template <typename T>
T FromJSON(const JSONValue& inValue) {
    if constexpr (std::same_as<T, JSONValue>) {
        return inValue;
    } else if constexpr (std::same_as<T, grammar::object> || std::same_as<T, grammar::array>) {
        return boost::any_cast<const T&>(inValue);
    } else {
        return JSONConvert<T>::FromJSON(inValue);
    }
}

template <typename T>
T FromJSONOrEmpty(const JSONValue& inValue) {
    try {
        return FromJSON<T>(inValue);
    } catch (const boost::bad_any_cast&) {
        return T{};
    }
}

// Reading

inline const grammar::object& AsObject(const JSONValue& inValue) {
    return boost::any_cast<const grammar::object&>(inValue);
}

inline const grammar::array& AsArray(const JSONValue& inValue) {
    return boost::any_cast<const grammar::array&>(inValue);
}

inline bool IsObject(const JSONValue& inValue) noexcept {
    return inValue.type() == typeid(grammar::object);
}

// A parameter that takes an object or a value that holds one. Unlike JSONValue, it takes nothing else by accident.
struct ObjectRef {
    ObjectRef(const grammar::object& inObject) : mObject(inObject) {}
    ObjectRef(const std::same_as<JSONValue> auto& inValue) : mObject(AsObject(inValue)) {}

    const grammar::object& mObject;
};

// The member's value, which the object owns; a null pointer if it is absent.
QEL_EXPORT const JSONValue* GetVariantInObject(ObjectRef inObject, std::string_view inKey);

// The same for a member that should be there: its absence is reported with the assertion "Unable to find key: ".
QEL_EXPORT const JSONValue* GetRequiredVariantInObject(ObjectRef inObject, std::string_view inKey);

// The same, but reports an absence only while ioReported is false, and then sets it: a reader of a long list reports
// each faulty element once, not once for each member that it lacks.
QEL_EXPORT const JSONValue* GetRequiredVariantInObject(ObjectRef inObject, std::string_view inKey, bool& ioReported);

// Whether the member is there and is not null.
QEL_EXPORT bool ObjectHasProperty(ObjectRef inObject, std::string_view inKey);

// A member that should be there. If it is absent, that is reported and the result is T{}.
template <typename T>
T ExtractPropertyFromObject(ObjectRef inObject, std::string_view inKey) {
    const JSONValue* value = GetRequiredVariantInObject(inObject, inKey);
    return value ? FromJSON<T>(*value) : T{};
}

template <typename T>
T ExtractPropertyOrEmpty(ObjectRef inObject, std::string_view inKey) {
    const JSONValue* value = GetRequiredVariantInObject(inObject, inKey);
    return value ? FromJSONOrEmpty<T>(*value) : T{};
}

// A member that may be absent or null, which gives T{} without a report.
template <typename T>
T ExtractOptionalProperty(ObjectRef inObject, std::string_view inKey) {
    const JSONValue* value = GetVariantInObject(inObject, inKey);
    return value && !value->empty() ? FromJSON<T>(*value) : T{};
}

template <typename T>
T ExtractOptionalPropertyOrEmpty(ObjectRef inObject, std::string_view inKey) {
    const JSONValue* value = GetVariantInObject(inObject, inKey);
    return value && !value->empty() ? FromJSONOrEmpty<T>(*value) : T{};
}

// Building

namespace detail {
template <typename Container>
Container& MakeContainer(JSONValue& ioValue) {
    if (ioValue.empty()) {
        ioValue = Container();
    }
    return boost::any_cast<Container&>(ioValue);
}
} // namespace detail

// Adds the member, or replaces the one of that name. A null ioObject first becomes an object.
template <typename T>
void AddToObject(grammar::object& ioObject, std::string_view inKey, T&& inValue) {
    ioObject.insert_or_assign(UTF8String(inKey), std::make_shared<JSONValue>(ToJSON(std::forward<T>(inValue))));
}

template <typename T>
void AddToObject(JSONValue& ioObject, std::string_view inKey, T&& inValue) {
    AddToObject(detail::MakeContainer<grammar::object>(ioObject), inKey, std::forward<T>(inValue));
}

// A null ioArray first becomes an array.
template <typename T>
void AppendToArray(grammar::array& ioArray, T&& inValue) {
    ioArray.push_back(std::make_shared<JSONValue>(ToJSON(std::forward<T>(inValue))));
}

template <typename T>
void AppendToArray(JSONValue& ioArray, T&& inValue) {
    AppendToArray(detail::MakeContainer<grammar::array>(ioArray), std::forward<T>(inValue));
}

// Writing

// One line without blanks, members in byte order of their names. A real number has the shortest form that reads back;
// one that is not finite is written as null, and ill-formed UTF-8 as U+FFFD, so the result always is JSON. Throws
// std::length_error for a value that contains itself.
QEL_EXPORT UTF8String GetJSONUTF8String(const JSONValue& inValue);

template <typename T>
UTF8String GetJSONUTF8String(const T& inValue) {
    return GetJSONUTF8String(ToJSON(inValue));
}

// The room in the document for the text of an InPlaceJSON: as many bytes as it said it needs, and no more. A write that
// would pass the end throws std::length_error and writes nothing, so a value that miscounts cannot write past its room.
class JSONTextRoom {
public:
    explicit JSONTextRoom(std::span<char> outRoom) noexcept
        : mAt(outRoom.data()), mEnd(outRoom.data() + outRoom.size()) {}

    JSONTextRoom& Append(std::string_view inText) {
        if (inText.size() > Left()) {
            Overrun();
        }
        if (!inText.empty()) {
            std::memcpy(mAt, inText.data(), inText.size());
            mAt += inText.size();
        }
        return *this;
    }

    JSONTextRoom& AppendNumber(std::uint64_t inNumber) {
        const auto [end, error] = std::to_chars(mAt, mEnd, inNumber);
        if (error != std::errc()) {
            Overrun();
        }
        mAt = end;
        return *this;
    }

    std::size_t Left() const noexcept { return static_cast<std::size_t>(mEnd - mAt); }

    [[noreturn]] static void Overrun() {
        throw std::length_error("a JSON value written in place is not as long as it said");
    }

private:
    char* mAt;
    char* const mEnd;
};

// A value that writes its own text into the document, in the place that the writer's order gives it: for a value of
// many parts that would cost far more as JSON values than as the text they give, such as a list of a million records.
// While GetJSONUTF8String runs, mWrite is given a room of mLength bytes, which it fills with one JSON value as the
// writer would write it; a room left part empty throws std::length_error too. What it refers to must outlive the
// writing.
struct InPlaceJSON {
    std::size_t mLength = 0;
    std::function<void(JSONTextRoom& ioRoom)> mWrite;
};

// Whole documents

// What a reader needs of a document. A filtered parse builds only that and checks the rest as JSON without building
// it, so a document costs what its reader takes of it, whatever else its text holds. A filter describes one container
// and names the filters of what it holds; filters may refer to each other, or to themselves.
struct JSONFilter {
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    struct Member {
        std::string_view mName;
        const JSONFilter* mFilter = nullptr; // Null: built whole.
    };

    // Of an object, the members that are built under a filter of their own; the others are built whole, or not at all.
    std::span<const Member> mMembers;
    bool mBuildsOtherMembers = true;

    // Of an array, the first elements that are built, each under mElements (null: whole); the others are not built.
    std::size_t mMaxElements = kUnbounded;
    const JSONFilter* mElements = nullptr;

    // The most values that one container under this filter may build within it. Past it, the parse fails.
    std::size_t mMaxValues = kUnbounded;
};

// Parses as JSONParseOrThrow does, but builds only what inFilter lets through. A document that holds more than a
// budget allows fails with a parse_exception that says so. Its values may be shared between its containers, so it is
// handed out to be read only.
QEL_EXPORT std::shared_ptr<const JSONValue> JSONParseFiltered(std::string_view inText, const JSONFilter& inFilter);

namespace detail {
inline constexpr std::string_view kWrappedObjectMember = "SerializerWrappedObject";

// Parses as JSONParseOrThrow does, each value a copy of its own that its reader may keep and change, but throws
// parse_exception as JSONParseFiltered does past inMaxValues values in all.
QEL_EXPORT JSONValuePtr ParseWithBudget(std::string_view inText, std::size_t inMaxValues);
QEL_EXPORT std::shared_ptr<const JSONValue> ParseSerialized(std::string_view inText, const char* inTypeName,
                                                            const JSONFilter* inFilter = nullptr);
QEL_EXPORT std::uint64_t ReadIntegerBits(const JSONValue& inValue);
QEL_EXPORT double ReadReal(const JSONValue& inValue);
} // namespace detail

template <typename T>
struct Serializer {
    // Reads the root or, if that is an object with the member "SerializerWrappedObject", that member. Malformed text
    // is reported with an assertion, then throws parse_exception("JSON not well-formed").
    static T FromUTF8String(std::string_view inText) {
        return FromJSON<T>(*detail::ParseSerialized(inText, typeid(T).name()));
    }

    // The same, from what inFilter builds of the text, as JSONParseFiltered does. The filter applies to the root, so
    // one for a reader of a wrapped object names the member "SerializerWrappedObject".
    static T FromUTF8String(std::string_view inText, const JSONFilter& inFilter) {
        return FromJSON<T>(*detail::ParseSerialized(inText, typeid(T).name(), &inFilter));
    }
};

// The standard conversions

// Also read from the texts "true" and "false".
template <>
struct QEL_EXPORT JSONConvert<bool> {
    static JSONValue ToJSON(bool inValue) { return inValue; }
    static bool FromJSON(const JSONValue& inValue);
};

// Read from any JSON integer, of which a narrower type keeps the low bits.
template <std::integral T>
struct JSONConvert<T> {
    static JSONValue ToJSON(T inValue) {
        return std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>{inValue};
    }
    static T FromJSON(const JSONValue& inValue) { return static_cast<T>(detail::ReadIntegerBits(inValue)); }
};

// Read from any JSON number.
template <std::floating_point T>
struct JSONConvert<T> {
    static JSONValue ToJSON(T inValue) { return inValue; }
    static T FromJSON(const JSONValue& inValue) { return static_cast<T>(detail::ReadReal(inValue)); }
};

template <std::convertible_to<std::string_view> T>
struct JSONConvert<T> {
    static JSONValue ToJSON(std::string_view inText) { return UTF8String(inText); }
    static auto FromJSON(const JSONValue& inValue) { return T(boost::any_cast<const UTF8String&>(inValue)); }
};

template <>
struct JSONConvert<UTF16String> {
    static JSONValue ToJSON(const UTF16String& inText) { return string::UTF16to8(inText); }
    static UTF16String FromJSON(const JSONValue& inValue) {
        return string::UTF8to16(boost::any_cast<const UTF8String&>(inValue));
    }
};

template <typename T>
struct JSONConvert<std::vector<T>> {
    static JSONValue ToJSON(const std::vector<T>& inElements) {
        grammar::array array;
        array.reserve(inElements.size());
        for (const T& element : inElements) {
            AppendToArray(array, element);
        }
        return array;
    }

    static std::vector<T> FromJSON(const JSONValue& inValue) {
        const grammar::array& array = AsArray(inValue);
        std::vector<T> elements;
        elements.reserve(array.size());
        for (const JSONValuePtr& element : array) {
            elements.push_back(serialization::FromJSON<T>(*element));
        }
        return elements;
    }
};

// Written as an object. Read from one, or from an array of [key, value] arrays, where a key's first value is kept.
template <typename Key, typename T, typename Compare>
struct JSONConvert<std::map<Key, T, Compare>> {
    static JSONValue ToJSON(const std::map<Key, T, Compare>& inEntries) {
        grammar::object object;
        for (const auto& [key, value] : inEntries) {
            AddToObject(object, key, value);
        }
        return object;
    }

    static std::map<Key, T, Compare> FromJSON(const JSONValue& inValue) {
        std::map<Key, T, Compare> entries;
        if (IsObject(inValue)) {
            for (const auto& [key, value] : AsObject(inValue)) {
                entries.emplace(serialization::FromJSON<Key>(key), serialization::FromJSON<T>(*value));
            }
            return entries;
        }
        for (const JSONValuePtr& element : AsArray(inValue)) {
            const grammar::array& pair = AsArray(*element);
            if (pair.size() < 2) {
                throw boost::bad_any_cast();
            }
            entries.emplace(serialization::FromJSON<Key>(*pair[0]), serialization::FromJSON<T>(*pair[1]));
        }
        return entries;
    }
};

} // namespace qelcore::serialization

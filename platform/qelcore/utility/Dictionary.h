// Named values that describe something for diagnostics: the data of an assertion, a log record or a trail checkpoint.
// A value may be marked as sensitive; whoever sends a dictionary off the machine redacts it first.
//
//     Dictionary data{{"count", 3}, {"path", DictionaryValue::Sensitive(path, "file path")}};
//
// These are plain values without a lock.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/ImmutableString.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace qelcore::utility {

// Text, a boolean or a number.
class QEL_EXPORT DictionaryValue {
public:
    using Variant = std::variant<ImmutableString, bool, std::int64_t, std::uint64_t, double>;

    DictionaryValue() = default;
    template <std::convertible_to<ImmutableString> Text>
    DictionaryValue(const Text& inText) : mValue(ImmutableString(inText)) {}
    DictionaryValue(std::same_as<bool> auto inFlag) : mValue(inFlag) {}
    DictionaryValue(std::signed_integral auto inNumber) : mValue(std::int64_t{inNumber}) {}
    template <std::unsigned_integral Number>
        requires(!std::same_as<Number, bool>)
    DictionaryValue(Number inNumber) : mValue(std::uint64_t{inNumber}) {}
    DictionaryValue(std::floating_point auto inNumber) : mValue(static_cast<double>(inNumber)) {}

    // A value that redaction removes. The metadata survives, and may say what kind of thing was there.
    static DictionaryValue Sensitive(DictionaryValue inValue, ImmutableString inRedactionMetadata = {});

    const Variant& AsVariant() const noexcept { return mValue; }

    // Text as it is, "true" or "false", or a number in the shortest form that reads back.
    ImmutableString AsText() const;

    // Replaces a sensitive value with the text "<redacted>"; leaves any other as it is.
    void Redact();
    bool IsRedacted() const noexcept { return mPrivacy == Privacy::kRedacted; }
    const ImmutableString& RedactionMetadata() const noexcept { return mRedactionMetadata; }

    bool operator==(const DictionaryValue&) const = default;

private:
    enum class Privacy { kPublic, kSensitive, kRedacted };

    Variant mValue;
    Privacy mPrivacy = Privacy::kPublic;
    ImmutableString mRedactionMetadata;
};

// Iterates as pairs of key and value, in byte order of the keys.
class QEL_EXPORT Dictionary {
public:
    using Entries = std::map<ImmutableString, DictionaryValue, std::less<>>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entries::value_type> inEntries) : mEntries(inEntries) {}

    // Adds the entry, or replaces the value of the key.
    void Set(ImmutableString inKey, DictionaryValue inValue);

    // Null if the key is absent. The pointer is valid until the dictionary is assigned to or destroyed.
    const DictionaryValue* Find(std::string_view inKey) const;

    // The value as text, whatever its type; nothing if the key is absent.
    std::optional<ImmutableString> GetText(std::string_view inKey) const;

    // Redacts every sensitive value.
    void Redact();

    bool empty() const noexcept { return mEntries.empty(); }
    std::size_t size() const noexcept { return mEntries.size(); }
    Entries::const_iterator begin() const noexcept { return mEntries.begin(); }
    Entries::const_iterator end() const noexcept { return mEntries.end(); }

    bool operator==(const Dictionary&) const = default;

private:
    Entries mEntries;
};

} // namespace qelcore::utility

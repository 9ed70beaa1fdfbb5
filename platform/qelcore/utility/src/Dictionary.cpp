/*
 * Keeps values by key, gives them out as text, and overwrites the sensitive ones on request.
 * Sensitive marks a value before it is stored; Redact on the dictionary later visits the entries,
 * and Find and GetText see the replacement from then on.
 */
#include <qelcore/utility/Dictionary.h>

#include <fmt/core.h>

namespace qelcore::utility {
namespace {

constexpr ImmutableString kRedactedText = "<redacted>";

} // namespace

DictionaryValue DictionaryValue::Sensitive(DictionaryValue inValue, ImmutableString inRedactionMetadata) {
    inValue.mPrivacy = Privacy::kSensitive;
    inValue.mRedactionMetadata = std::move(inRedactionMetadata);
    return inValue;
}

// A text is returned as a copy that shares its block. Whatever else the variant holds is formatted
// anew at each call.
ImmutableString DictionaryValue::AsText() const {
    if (const auto* text = std::get_if<ImmutableString>(&mValue)) {
        return *text;
    }
    return std::visit([](const auto& inValue) { return fmt::format("{}", inValue); }, mValue);
}

// The value itself is replaced, so it cannot be had back from this object. The new state makes a
// second call do nothing.
void DictionaryValue::Redact() {
    if (mPrivacy == Privacy::kSensitive) {
        mValue = kRedactedText;
        mPrivacy = Privacy::kRedacted;
    }
}

void Dictionary::Set(ImmutableString inKey, DictionaryValue inValue) {
    mEntries.insert_or_assign(std::move(inKey), std::move(inValue));
}

const DictionaryValue* Dictionary::Find(std::string_view inKey) const {
    const auto entry = mEntries.find(inKey);
    return entry == mEntries.end() ? nullptr : &entry->second;
}

std::optional<ImmutableString> Dictionary::GetText(std::string_view inKey) const {
    const DictionaryValue* value = Find(inKey);
    return value ? std::optional(value->AsText()) : std::nullopt;
}

void Dictionary::Redact() {
    for (auto& [key, value] : mEntries) {
        value.Redact();
    }
}

} // namespace qelcore::utility

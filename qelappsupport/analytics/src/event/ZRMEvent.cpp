/*
 * Builds an event as a map from full keys, such as event.type, to text. The constructor checks the
 * taxonomy and stamps the first fields; the other methods add to them, and an existing value is
 * never overwritten. Values marked private wait in a map of their own until AddHashedUserID puts
 * their hashes among the public fields. Malformed input throws through RequireFormat, while a
 * duplicate key in AddZRMData is only asserted.
 */
#include <qelappsupport/analytics/ZRMEvent.h>

#include <qelappsupport/analytics/src/event/FormatCheck.h>
#include <qelappsupport/analytics/src/event/MachineID.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/string/CString.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/SHA256.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qelappsupport::analytics {
namespace {

using qelcore::string::EmptyIfNull;
using qelcore::string::UpToFirstNul;

// Text passes when lower-casing would leave it unchanged, so digits, spaces and punctuation are
// accepted.
bool IsLowerCase(std::string_view inText) {
    // Nearly every text is ASCII, which needs no conversion.
    if (std::ranges::all_of(inText, [](unsigned char inByte) { return inByte < 0x80; })) {
        return std::ranges::none_of(inText, [](char inByte) { return inByte >= 'A' && inByte <= 'Z'; });
    }
    const qelcore::UTF16String text = qelcore::string::UTF8to16(inText);
    return qelcore::string::LowerCase(text) == text;
}

void CheckTaxonomy(const char* inWorkflowP, const char* inSubcategoryP, const char* inTypeP, const char* inSubtypeP) {
    // The null checks come first because strlen must not be given a null pointer. With several
    // faults, the first failing check decides the message.
    RequireFormat(inWorkflowP != nullptr, "inWorkflowP != NULL");
    RequireFormat(inSubcategoryP != nullptr, "inSubcategoryP != NULL");
    RequireFormat(inTypeP != nullptr, "inTypeP != NULL");
    RequireFormat(inSubtypeP != nullptr, "inSubtypeP != NULL");

    // At least two bytes are needed: "a" throws and "ab" passes. Only type and subtype must also
    // be lower case.
    RequireFormat(std::strlen(inWorkflowP) > 1, "strlen(inWorkflowP) > 1");
    RequireFormat(std::strlen(inSubcategoryP) > 1, "strlen(inSubcategoryP) > 1");
    RequireFormat(std::strlen(inTypeP) > 1, "strlen(inTypeP) > 1");
    RequireFormat(std::strlen(inSubtypeP) > 1, "strlen(inSubtypeP) > 1");

    RequireFormat(IsLowerCase(inTypeP), "qelcore::string::LowerCase(qelcore::string::StdToUTF16String(inTypeP)) == "
                                        "qelcore::string::StdToUTF16String(inTypeP)");
    RequireFormat(IsLowerCase(inSubtypeP),
                  "qelcore::string::LowerCase(qelcore::string::StdToUTF16String(inSubtypeP)) == "
                  "qelcore::string::StdToUTF16String(inSubtypeP)");
}

// At least one letter is required, so an empty text and "2_1" both fail. "page.2" passes only
// where periods are allowed.
bool IsLowerSnakeCase(std::string_view inText, bool inAllowPeriod) {
    bool hasLetter = false;
    for (const char byte : inText) {
        if (byte >= 'a' && byte <= 'z') {
            hasLetter = true;
        } else if (!((byte >= '0' && byte <= '9') || byte == '_' || (inAllowPeriod && byte == '.'))) {
            return false;
        }
    }
    return hasLetter;
}

std::string CheckedFullKey(std::string_view inScope, std::string_view inKey) {
    RequireFormat(IsLowerSnakeCase(inScope, false), "ZRMIsLowerSnakeCase(scope)");
    RequireFormat(IsLowerSnakeCase(inKey, true), "ZRMIsLowerSnakeCaseWithPeriod(key)");

    // The string starts as all periods, and the copies leave one standing as the separator. For
    // "event" and "value" it has 5 + 1 + 5 = 11 characters; the copies fill 0 to 4 and 6 to 10,
    // and the period at 5 remains.
    std::string fullKey(inScope.size() + 1 + inKey.size(), '.');
    inScope.copy(fullKey.data(), inScope.size());
    inKey.copy(fullKey.data() + inScope.size() + 1, inKey.size());
    return fullKey;
}

// Hashes the value, the salt and, if given, the ID, in that order; changing the order would change
// every hash. With an ID, equal values of different users get different hashes; without one, they
// match on the same machine. The result has two upper-case hex digits for each of the 32 bytes, so
// 64 characters, and a byte of 10 becomes "0A".
qelcore::UTF8String PrivacyHash(const std::string& inValue, std::string_view inSalt, const std::string* inOrvikIDP0) {
    qelcore::utility::SHA256HashState state;
    UpdateHashState(state, UpToFirstNul(inValue));
    UpdateHashState(state, inSalt);
    if (inOrvikIDP0) {
        RequireFormat(!inOrvikIDP0->empty(), "inOrvikIDP0 && !inOrvikIDP0->empty()");
        UpdateHashState(state, *inOrvikIDP0);
    }
    return fmt::format("{:02X}", fmt::join(GetHashResult(state), ""));
}

} // namespace

zrm_incorrect_format_error::~zrm_incorrect_format_error() = default;

bool ZRMIsLowerSnakeCase(const char* inText) {
    // Null is read as empty text, which has no letter, so the answer is false.
    return IsLowerSnakeCase(EmptyIfNull(inText), false);
}

bool ZRMIsLowerSnakeCaseWithPeriod(const char* inText) {
    return IsLowerSnakeCase(EmptyIfNull(inText), true);
}

ZRMEvent::ZRMEvent(const char* inWorkflowP, const char* inSubcategoryP, const char* inTypeP, const char* inSubtypeP,
                   ZRMErrorHandlingPolicy) {
    // Malformed input throws before any field is stored, whichever policy the caller passes.
    CheckTaxonomy(inWorkflowP, inSubcategoryP, inTypeP, inSubtypeP);

    // In key order, so that none needs a search.
    mData.emplace_hint(mData.end(), "event.dts_start", GetCurrentLocalTimestamp());
    mData.emplace_hint(mData.end(), "event.guid", qelcore::Guid::CreateUnique().AsUTF8String());
    mData.emplace_hint(mData.end(), "event.subcategory", inSubcategoryP);
    mData.emplace_hint(mData.end(), "event.subtype", inSubtypeP);
    mData.emplace_hint(mData.end(), "event.type", inTypeP);
    mData.emplace_hint(mData.end(), "event.workflow", inWorkflowP);
}

// Searches the public fields only. The view points into the map, so it must not be used after the
// field is removed or the event destroyed. An absent field and an empty one look the same.
std::string_view ZRMEvent::GetField(std::string_view inFullKey) const {
    const auto field = mData.find(inFullKey);
    return field == mData.end() ? std::string_view() : field->second;
}

ZRMEvent::DataMap& ZRMEvent::FieldsOf(ZRMDataPrivacy inPrivacy) {
    return inPrivacy == ZRMDataPrivacy::kUGCPIIObfuscated ? mPrivateData : mData;
}

void ZRMEvent::AddZRMData(const char* inScope, const char* inKey, qelcore::UTF8String inValue,
                          ZRMDataPrivacy inPrivacy) {
    DataMap& fields = FieldsOf(inPrivacy);
    // CheckedFullKey throws on a bad or null scope or key before anything is inserted. If the key
    // exists in this map, try_emplace keeps the old value.
    const auto [field, isNew] =
        fields.try_emplace(CheckedFullKey(EmptyIfNull(inScope), EmptyIfNull(inKey)), std::move(inValue));

    // Tells whether the key was present before this call. The map just written now holds the key
    // in any case, so isNew answers for it, and only the other map is searched. If doc.name is
    // public and is then added as private, the insertion is new, but the first assertion still
    // reports it.
    const auto wasIn = [&, &fullKey = field->first, isNew = isNew](const DataMap& inFields) {
        return &inFields == &fields ? !isNew : inFields.contains(fullKey);
    };
    constexpr std::string_view kDuplicate = "Attempting to add data with already existing key";
    QEL_ASSERT_AS(!wasIn(mData), R"(m_data.find(std::string(scope) + "." + std::string(key)) == m_data.end())",
                  kDuplicate);
    QEL_ASSERT_AS(!wasIn(mPrivateData),
                  R"(m_privatedata.find(std::string(scope) + "." + std::string(key)) == m_privatedata.end())",
                  kDuplicate);
}

void ZRMEvent::AddValue(qelcore::UTF8String inValue, ZRMDataPrivacy inPrivacy) {
    // Unlike AddZRMData, a second value is ignored without an assertion.
    FieldsOf(inPrivacy).try_emplace("event.value", std::move(inValue));
}

void ZRMEvent::AddValueNone() {
    AddZRMDataNone(*this, "event", "value");
}

void ZRMEvent::AddEndTimestamp() {
    // The first call fixes the end time; later calls do not move it.
    mData.try_emplace("event.dts_end", GetCurrentLocalTimestamp());
}

void ZRMEvent::AddOrvikID(const std::string& inValue) {
    RequireFormat(inValue.find('@') != std::string::npos,
                  R"(inValue.find(qelcore::StdString("@")) != qelcore::StdString::npos)");
    mData.try_emplace("event.user_guid", UpToFirstNul(inValue));
}

void ZRMEvent::AddSessionID(const std::string& inSessionID) {
    QEL_ASSERT(!inSessionID.empty());
    mData.try_emplace("event.session_guid", UpToFirstNul(inSessionID));
}

void ZRMEvent::AddServiceLevel(const std::string& inServiceLevel) {
    QEL_ASSERT(!inServiceLevel.empty());
    mData.try_emplace("user.service_level", UpToFirstNul(inServiceLevel));
}

void ZRMEvent::AddHashedUserID(const std::string* inOrvikIDP0) {
    const std::string_view salt = GetCachedPrivacySalt();
    // The salt is empty while its file can be neither read nor created. Throwing here keeps
    // unsalted hashes out of the event.
    RequireFormat(!salt.empty(), "!salt.empty()");
    for (const auto& [key, value] : mPrivateData) {
        // An empty value stays empty instead of becoming a hash that looks like content. A key
        // that is already public keeps its value, so a second call with another ID does not change
        // earlier hashes, and only private values added since then are new.
        mData.try_emplace(key, value.empty() ? value : PrivacyHash(value, salt, inOrvikIDP0));
    }
}

void ZRMEvent::RemoveData(const std::vector<std::string>& inKeys) {
    for (const std::string& key : inKeys) {
        // Erases from the public fields only. The private original of a hashed value stays in
        // mPrivateData, so a later AddHashedUserID would add its hash again.
        const std::size_t numElementsErased = mData.erase(key);
        QEL_ASSERT(numElementsErased > 0);
    }
}

} // namespace qelappsupport::analytics

// One structured analytics event: a taxonomy of four texts, data fields keyed "scope.key", and a priority.
//
//     ZRMEvent event("EXPORT", "Video", "click", "start-button");
//     event.AddZRMData("content", "frame_count", 240);
//     event.AddZRMData("content", "title", title, ZRMDataPrivacy::kUGCPIIObfuscated);
//     ZRMUsageLogger::LogEvent(event);
//
// An event is a plain value without a lock: one thread uses it at a time, and copies are independent.
// The first value of a key wins: no operation replaces a field that is already there.
#pragma once

#include <qelappsupport/analytics/ZRMFieldText.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelappsupport::analytics {

namespace mock {
class IQELCoreGlobals;
}

// A malformed taxonomy, key or value. what() is the text of the condition that failed.
class QEL_EXPORT zrm_incorrect_format_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
    ~zrm_incorrect_format_error() override;
};

enum class ZRMDataPrivacy : std::int32_t {
    kNotObfuscated = 0,    // Sent as it is.
    kUGCPIIObfuscated = 1, // User content or personal data: leaves the event only as a salted hash.
};

enum class ZRMEventPriority : std::int32_t {
    kImmediate = 0,
    kNormal = 1,
};

// Every failed check throws; there is no other policy.
enum class ZRMErrorHandlingPolicy : std::int32_t {
    kThrow = 0,
};

// Chooses the "event.build" label of a build that is not beta prime.
enum class ZRMProverbialBit : std::int32_t {
    kUseAutomaticLabelling = 0, // "prerelease"
    kIfStablePrerelease = 1,    // "prerelease"
    kIfStableRelease = 2,       // "release"
};

class QEL_EXPORT ZRMEvent {
public:
    // Fields by full key, in byte order. A look-up takes any kind of string and allocates nothing.
    using DataMap = std::map<std::string, qelcore::UTF8String, std::less<>>;

    // Starts with the taxonomy, the start time and a new GUID as fields. Throws zrm_incorrect_format_error unless each
    // text is at least two bytes long and the type and subtype are in lower case.
    ZRMEvent(const char* inWorkflowP, const char* inSubcategoryP, const char* inTypeP, const char* inSubtypeP,
             ZRMErrorHandlingPolicy inPolicy = ZRMErrorHandlingPolicy::kThrow);

    // The public fields. Private ones appear here only as hashes, after AddHashedUserID.
    const DataMap& GetData() const { return mData; }

    // The value of one public field, empty if there is none. Valid while the event holds the field.
    std::string_view GetField(std::string_view inFullKey) const;

    // Adds the field "scope.key". Throws zrm_incorrect_format_error, changing nothing, unless the scope passes
    // ZRMIsLowerSnakeCase and the key ZRMIsLowerSnakeCaseWithPeriod. A key that the event already has asserts.
    void AddZRMData(const char* inScope, const char* inKey, qelcore::UTF8String inValue,
                    ZRMDataPrivacy inPrivacy = ZRMDataPrivacy::kNotObfuscated);

    template <ZRMFieldValue T>
    void AddZRMData(const char* inScope, const char* inKey, const T& inValue,
                    ZRMDataPrivacy inPrivacy = ZRMDataPrivacy::kNotObfuscated) {
        AddZRMData(inScope, inKey, ToZRMFieldText(inValue), inPrivacy);
    }

    // Adds "event.value". A second value of the same privacy class is dropped silently.
    void AddValue(qelcore::UTF8String inValue, ZRMDataPrivacy inPrivacy);

    template <ZRMFieldValue T>
    void AddValue(const T& inValue, ZRMDataPrivacy inPrivacy) {
        AddValue(ToZRMFieldText(inValue), inPrivacy);
    }

    // AddZRMDataNone for "event.value".
    void AddValueNone();

    // Adds the current time as "event.dts_end".
    void AddEndTimestamp();

    // The priority is kNormal at first, and means something only to the analytics SDK.
    void SetEventPriority(ZRMEventPriority inPriority) { mPriority = inPriority; }
    ZRMEventPriority GetEventPriority() const { return mPriority; }

    // Stand-ins for a value that a dictionary requires and the caller cannot give.
    static qelcore::UTF8String GetZRMDataNoneMagicValue() { return "no-value"; }
    static qelcore::UTF8String GetZRMDataUnknownMagicValue() { return "unknown-value"; }
    static qelcore::UTF8String GetZRMDataCustomMagicValue() { return "custom-value"; }
    static qelcore::UTF8String GetZRMDataMultipleMagicValue() { return "multiple-values"; }

    // Adds the fields that describe the application and the machine. A null inGlobals means this application's own.
    // Throws zrm_incorrect_format_error for a product code shorter than three characters or a version without a dot.
    // The first call in the process fixes "event.build" for all later ones.
    static void AddCommonMetadata(DataMap& ioData, ZRMProverbialBit inBit, const mock::IQELCoreGlobals* inGlobals);
    void AddCommonMetadata(ZRMProverbialBit inBit);

    // The rest is what the transport does to its own copy of an event; hosts have no use for it.

    // Adds "event.user_guid". Throws zrm_incorrect_format_error unless the account id holds an "@".
    void AddOrvikID(const std::string& inValue);

    // Add "event.session_guid" and "user.service_level". An empty text asserts and is added all the same.
    void AddSessionID(const std::string& inSessionID);
    void AddServiceLevel(const std::string& inServiceLevel);

    // Publishes each private field as the SHA-256 of its value, this machine's salt and, unless null, the account id.
    // An empty value stays empty. Throws zrm_incorrect_format_error when there is no salt, or when a value is to be
    // hashed with an empty account id.
    void AddHashedUserID(const std::string* inOrvikIDP0);

    // Erases public fields. A key that is not there asserts.
    void RemoveData(const std::vector<std::string>& inKeys);

private:
    DataMap& FieldsOf(ZRMDataPrivacy inPrivacy);

    DataMap mData;
    DataMap mPrivateData;
    ZRMEventPriority mPriority = ZRMEventPriority::kNormal;
};

// The rule for scopes: only a-z, 0-9 and "_", with at least one letter. False for null.
QEL_EXPORT bool ZRMIsLowerSnakeCase(const char* inText);

// The rule for keys: as for scopes, and "." is allowed too.
QEL_EXPORT bool ZRMIsLowerSnakeCaseWithPeriod(const char* inText);

// The local time in the form "2024-03-09T14:05:07.042+0100". Any thread.
QEL_EXPORT_PRIVATE qelcore::UTF8String GetCurrentLocalTimestamp();

// Adds the public field "scope.key" with the value that says that there is none.
inline void AddZRMDataNone(ZRMEvent& ioEvent, const char* inScope, const char* inKey) {
    ioEvent.AddZRMData(inScope, inKey, ZRMEvent::GetZRMDataNoneMagicValue());
}

// ZRMEvent::AddZRMData for a value that is first converted to T.
template <ZRMFieldValue T>
struct ZRMDataAdder {
    void operator()(ZRMEvent& ioEvent, const char* inScope, const char* inKey, T inValue,
                    ZRMDataPrivacy inPrivacy = ZRMDataPrivacy::kNotObfuscated) const {
        ioEvent.AddZRMData(inScope, inKey, inValue, inPrivacy);
    }
};

inline constexpr ZRMDataAdder<int> AddZRMDataInt{};
inline constexpr ZRMDataAdder<std::uint32_t> AddZRMDataUInt32{};
inline constexpr ZRMDataAdder<std::uint64_t> AddZRMDataUInt64{};
inline constexpr ZRMDataAdder<std::size_t> AddZRMDataSize{};
inline constexpr ZRMDataAdder<double> AddZRMDataDouble{};
inline constexpr ZRMDataAdder<bool> AddZRMDataBool{};
inline constexpr ZRMDataAdder<std::string_view> AddZRMDataString{};
inline constexpr ZRMDataAdder<const char*> AddZRMDataStreamed{};

} // namespace qelappsupport::analytics

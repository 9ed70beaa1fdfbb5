/*
 * Turns numbers and strings into the text that an event field holds.
 */
#include <qelappsupport/analytics/ZRMFieldText.h>

#include <qelappsupport/analytics/src/event/FormatCheck.h>
#include <qelcore/string/CString.h>

#include <array>
#include <charconv>

namespace qelappsupport::analytics {
namespace {

// std::to_chars writes no terminator, so the end pointer bounds the text. The buffer suffices for
// 17 digits: with sign, point and an exponent such as e-308 that is 24 characters.
qelcore::UTF8String WithDigits(double inValue, int inDigits) {
    std::array<char, 32> text;
    char* const first = text.data();
    return {first, std::to_chars(first, first + text.size(), inValue, std::chars_format::general, inDigits).ptr};
}

} // namespace

// The float is widened first, so 0.1f becomes "0.10000000149".
qelcore::UTF8String ToZRMFieldText(float inValue) {
    return WithDigits(inValue, 12);
}

// 17 significant digits let any finite double be read back exactly; 0.1 becomes
// "0.10000000000000001".
qelcore::UTF8String ToZRMFieldText(double inValue) {
    return WithDigits(inValue, 17);
}

qelcore::UTF8String ToZRMFieldText(std::string_view inValue) {
    return qelcore::UTF8String(qelcore::string::UpToFirstNul(inValue));
}

qelcore::UTF8String ToZRMFieldText(const char* inValue) {
    RequireFormat(inValue != nullptr, "inValue != NULL");
    return inValue;
}

} // namespace qelappsupport::analytics

// How a typed value becomes the text of an event field. The result never depends on the locale that the host set.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <concepts>
#include <string>
#include <string_view>

namespace qelappsupport::analytics {

// Twelve significant digits for a float and seventeen for a double, laid out as "%g" does.
QEL_EXPORT qelcore::UTF8String ToZRMFieldText(float inValue);
QEL_EXPORT qelcore::UTF8String ToZRMFieldText(double inValue);

// The bytes up to the first NUL. A null pointer throws zrm_incorrect_format_error.
QEL_EXPORT qelcore::UTF8String ToZRMFieldText(std::string_view inValue);
QEL_EXPORT qelcore::UTF8String ToZRMFieldText(const char* inValue);

// Decimal digits; "true" or "false" for a bool.
template <std::integral T>
qelcore::UTF8String ToZRMFieldText(T inValue) {
    if constexpr (std::same_as<T, bool>) {
        return inValue ? "true" : "false";
    } else {
        return std::to_string(inValue);
    }
}

template <typename T>
concept ZRMFieldValue = std::integral<T> || std::same_as<T, float> || std::same_as<T, double> ||
                        std::convertible_to<const T&, std::string_view>;

} // namespace qelappsupport::analytics

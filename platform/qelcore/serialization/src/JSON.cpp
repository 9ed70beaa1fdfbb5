#include <qelcore/serialization/JSON.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/src/Numbers.h>

#include <utility>

namespace qelcore::serialization {

const JSONValue* GetVariantInObject(ObjectRef inObject, std::string_view inKey) {
    const auto member = inObject.mObject.find(inKey);
    return member == inObject.mObject.end() ? nullptr : member->second.get();
}

const JSONValue* GetRequiredVariantInObject(ObjectRef inObject, std::string_view inKey) {
    bool reported = false;
    return GetRequiredVariantInObject(inObject, inKey, reported);
}

const JSONValue* GetRequiredVariantInObject(ObjectRef inObject, std::string_view inKey, bool& ioReported) {
    const JSONValue* value = GetVariantInObject(inObject, inKey);
    if (!value && !std::exchange(ioReported, true)) {
        QEL_ASSERT_AS(value, "v.get()", "Unable to find key: " + UTF8String(inKey));
    }
    return value;
}

bool ObjectHasProperty(ObjectRef inObject, std::string_view inKey) {
    const JSONValue* value = GetVariantInObject(inObject, inKey);
    return value && !value->empty();
}

bool JSONConvert<bool>::FromJSON(const JSONValue& inValue) {
    if (const auto* text = boost::any_cast<UTF8String>(&inValue); text && (*text == "true" || *text == "false")) {
        return *text == "true";
    }
    return boost::any_cast<bool>(inValue);
}

std::uint64_t detail::ReadIntegerBits(const JSONValue& inValue) {
    return VisitNumber(inValue, []<typename Number>([[maybe_unused]] Number inNumber) -> std::uint64_t {
        if constexpr (std::integral<Number>) {
            return static_cast<std::uint64_t>(inNumber);
        } else {
            throw boost::bad_any_cast();
        }
    });
}

double detail::ReadReal(const JSONValue& inValue) {
    return VisitNumber(inValue, [](auto inNumber) { return static_cast<double>(inNumber); });
}

} // namespace qelcore::serialization

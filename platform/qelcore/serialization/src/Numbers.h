// The types in which a JSON value may hold a number.
#pragma once

#include <qelcore/serialization/JSON.h>

#include <cstdint>

namespace qelcore::serialization {

// Calls the visitor with the value's number; throws boost::bad_any_cast if it holds none.
template <typename Visitor>
auto VisitNumber(const JSONValue& inValue, Visitor inVisitor) {
    if (const auto* number = boost::any_cast<std::int64_t>(&inValue)) {
        return inVisitor(*number);
    }
    if (const auto* number = boost::any_cast<double>(&inValue)) {
        return inVisitor(*number);
    }
    if (const auto* number = boost::any_cast<std::uint64_t>(&inValue)) {
        return inVisitor(*number);
    }
    if (const auto* number = boost::any_cast<float>(&inValue)) {
        return inVisitor(*number);
    }
    if (const auto* number = boost::any_cast<std::int32_t>(&inValue)) {
        return inVisitor(*number);
    }
    return inVisitor(boost::any_cast<std::uint32_t>(inValue));
}

} // namespace qelcore::serialization

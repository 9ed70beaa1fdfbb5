#include <qelscripting/Conversions.h>

#include <qelcore/debug/Assert.h>

#include <fmt/core.h>

namespace qelscripting::detail {

void RejectValue(std::string_view inExpected) {
    throw ParameterErrorException(fmt::format("must be {}", inExpected));
}

void RejectCast() {
    QEL_ASSERT(false, "qel_scripting_cast: the value is not an object of the expected class");
    RejectValue("an object of the expected class");
}

} // namespace qelscripting::detail

#include <qelscripting/ScriptObjectDefinition.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

namespace qelscripting::definition::detail {

void NameParameters(Member& ioMember, ParameterNames inNames) {
    QEL_ASSERT(inNames.size() == ioMember.mParameters.size(), ioMember.mName);
    for (std::size_t i = 0; i < inNames.size() && i < ioMember.mParameters.size(); ++i) {
        ioMember.mParameters[i].mName = inNames.begin()[i];
    }
}

const Value& GetArgument(const Member& inMember, const Call& inCall, std::size_t inIndex) {
    static const qelcore::utility::Immortal<Value> sUndefined;
    const Value& argument = inIndex < inCall.mArguments.size() ? inCall.mArguments[inIndex] : *sUndefined;
    if (std::holds_alternative<Undefined>(argument) && !inMember.mParameters[inIndex].mIsOptional) {
        RejectArgument(inMember, inIndex, "is missing");
    }
    return argument;
}

void RejectArgument(const Member& inMember, std::size_t inIndex, std::string_view inReason) {
    const std::string_view name = inMember.mParameters[inIndex].mName;
    throw ParameterErrorException(fmt::format("{}: argument {}{} {}", inMember.mName, inIndex + 1,
                                              name.empty() ? "" : fmt::format(" ({})", name), inReason));
}

void RejectObject(const Member& inMember, std::string_view inClassName) {
    throw ParameterErrorException(fmt::format("{}: this is not a {}", inMember.mName, inClassName));
}

} // namespace qelscripting::definition::detail

// Errors that the failing code cannot go on from. Each leaves a checkpoint on the trail. Any thread.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/debug/CallStack.h>
#include <qelcore/utility/Dictionary.h>
#include <qelcore/utility/Result.h>

#include <source_location>
#include <string_view>

namespace qelcore::config {

// Shows the report on standard error and aborts the process; receivers of the trail are not waited for. QEL_PANIC is
// the short way to call it.
[[noreturn]] QEL_EXPORT void Panic(utility::Dictionary inReport, debug::CallStack inCallStack) noexcept;

// Throws a qel_exception with the message, which may be a localisation key, and the result.
[[noreturn]] QEL_EXPORT void ThrowError(std::string_view inMessage, Result inResult = kErrorUnknown,
                                        std::source_location inWhere = std::source_location::current());

// Raises an error for the sake of testing how errors are handled. The fatal one is thrown by ThrowError; the other is
// shown, leaves a warning on the trail, and returns.
QEL_EXPORT void TestThrowError(bool inFatal);

} // namespace qelcore::config

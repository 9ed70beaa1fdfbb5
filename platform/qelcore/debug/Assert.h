// Contract checks. They are compiled into every build, and a check that holds costs only its condition.
//
//     QEL_ASSERT(count > 0);
//     QEL_ASSERT(false, "Unable to find key: " + key);
//     QEL_ASSERT(!changed, "Relaunch needed", {{"wasInternal", true}});    // needs <qelcore/utility/Dictionary.h>
//
// The message and the extra data are evaluated only when the check fails. A failed assertion is shown, leaves a
// checkpoint on the trail and stops in the debugger if one is attached; then execution goes on. It never blocks and
// never throws. All of this works on any thread, before main and during exit. To watch assertions, see
// AssertionObserver.h.
#pragma once

#include <qelcore/Export.h>

#include <source_location>
#include <string_view>

// QEL_ASSERT(condition [, message [, extra data]])
#define QEL_ASSERT(condition, ...) QEL_DETAIL_CHECK(FailAssert, condition, #condition __VA_OPT__(, ) __VA_ARGS__)

// QEL_ASSERT that reports `expression` in place of the condition's source text. Reports are grouped by that text once
// they have left the machine, so this keeps it stable when the code is worded differently.
#define QEL_ASSERT_AS(condition, expression, ...)                                                                      \
    QEL_DETAIL_CHECK(FailAssert, condition, expression __VA_OPT__(, ) __VA_ARGS__)

// QEL_ASSERT that ScDisableAsserts does not silence.
#define QEL_ASSERT_ALWAYS(condition, ...)                                                                              \
    QEL_DETAIL_CHECK(FailAssertAlways, condition, #condition __VA_OPT__(, ) __VA_ARGS__)

// QEL_ASSERT for a condition without which the caller cannot go on: after the report it throws the input contract
// violation, a config::qel_exception.
#define QEL_REQUIRE(condition, ...) QEL_DETAIL_CHECK(FailRequire, condition, #condition __VA_OPT__(, ) __VA_ARGS__)

// QEL_PANIC(checkpoint name [, extra data]): reports, then aborts the process.
#define QEL_PANIC(...) ::qelcore::debug::detail::FailPanic(::std::source_location::current(), __VA_ARGS__)

#define QEL_DETAIL_CHECK(fail, condition, ...)                                                                         \
    ((condition) ? void() : ::qelcore::debug::detail::fail(::std::source_location::current(), __VA_ARGS__))

namespace qelcore::utility {
class Dictionary;
}

namespace qelcore::debug {

// While one of these is alive, failed assertions are not reported at all, on any thread. Scopes nest.
class QEL_EXPORT ScDisableAsserts {
public:
    ScDisableAsserts() noexcept;
    ~ScDisableAsserts();

    ScDisableAsserts(const ScDisableAsserts&) = delete;
    ScDisableAsserts& operator=(const ScDisableAsserts&) = delete;
};

// Stops showing assertions on standard error, and stopping in the debugger for them, for the rest of the process.
// Observers and the trail still get them.
QEL_EXPORT void DisableAssertDisplay() noexcept;

// What the macros call.
namespace detail {

[[gnu::cold]] QEL_EXPORT void FailAssert(std::source_location inWhere, std::string_view inExpression,
                                         std::string_view inMessage = {}) noexcept;
[[gnu::cold]] QEL_EXPORT void FailAssert(std::source_location inWhere, std::string_view inExpression,
                                         std::string_view inMessage, const utility::Dictionary& inExtra) noexcept;

[[gnu::cold]] QEL_EXPORT void FailAssertAlways(std::source_location inWhere, std::string_view inExpression,
                                               std::string_view inMessage = {}) noexcept;
[[gnu::cold]] QEL_EXPORT void FailAssertAlways(std::source_location inWhere, std::string_view inExpression,
                                               std::string_view inMessage, const utility::Dictionary& inExtra) noexcept;

[[noreturn]] QEL_EXPORT void FailRequire(std::source_location inWhere, std::string_view inExpression,
                                         std::string_view inMessage = {});
[[noreturn]] QEL_EXPORT void FailRequire(std::source_location inWhere, std::string_view inExpression,
                                         std::string_view inMessage, const utility::Dictionary& inExtra);

[[noreturn]] QEL_EXPORT void FailPanic(std::source_location inWhere, std::string_view inName) noexcept;
[[noreturn]] QEL_EXPORT void FailPanic(std::source_location inWhere, std::string_view inName,
                                       const utility::Dictionary& inExtra) noexcept;

} // namespace detail
} // namespace qelcore::debug

/*
 * Turns a failed check into a checkpoint on the trail, then offers it to the observers and, if
 * none takes it, to standard error and the debugger. FailAssert drops the report while a disabling
 * scope is alive and otherwise hands it to FailAssertAlways, which does the work. FailRequire
 * takes the same path and then throws, whereas FailPanic builds its own report and ends in
 * config::Panic.
 */
#include <qelcore/debug/Assert.h>

#include <qelcore/debug/AssertionObserver.h>
#include <qelcore/debug/Debugger.h>
#include <qelcore/debug/Error.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/debug/src/ObserverList.h>
#include <qelcore/debug/src/StandardError.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace qelcore::debug {
namespace {

constexpr std::string_view kContractViolation =
    "$$$/qelcore/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!";

// A count, not a flag, because scopes nest and overlap across threads: with two alive it is 2, and
// reports resume only when both have ended. Constant initialisation gives it its value before any
// dynamic initialiser can assert.
constinit std::atomic<int> sDisablingScopes{0};
constinit std::atomic<bool> sDisplayEnabled{true};

auto& Observers() {
    static utility::Immortal<ObserverList<const Assertion&>> sObservers;
    return *sObservers;
}

// How often the check has failed, this time included.
std::uint64_t CountFailure(const Guid& inCheck) {
    struct Counts {
        std::mutex mMutex; // Guards mByCheck.
        std::map<Guid, std::uint64_t> mByCheck;
    };
    static utility::Immortal<Counts> sCounts;
    const std::lock_guard lock(sCounts->mMutex);
    // A check not seen before starts at 0, so its first failure returns 1. Entries are never
    // removed: the map holds one for each distinct check that has failed.
    return ++sCounts->mByCheck[inCheck];
}

void LeaveCheckpoint(const Assertion& inAssertion) {
    const std::source_location& where = inAssertion.mWhere;
    // The message is left out of the hash, so "Unable to find key: a" and then "Unable to find
    // key: b" from one line count as failures 1 and 2 of the same check.
    const Guid hash = ComputeAssertHashGuid(where.file_name(), inAssertion.mExpression, static_cast<int>(where.line()));

    utility::Dictionary checkpoint = CreateDebugDictionary(inAssertion.mExtra, where);
    checkpoint.Set(mirel::kCheckpointName, "Assertion failed");
    checkpoint.Set(mirel::kCheckpointCategory, mirel::kCheckpointCategory_Assert);
    checkpoint.Set(mirel::kCheckpointLevel, mirel::kCheckpointLevel_Warning);
    checkpoint.Set(kDebugAssertHash, hash.AsUTF8String());
    checkpoint.Set(kAssertCount, CountFailure(hash));
    checkpoint.Set(kDebugExpression, inAssertion.mExpression);
    if (!inAssertion.mMessage.empty()) {
        checkpoint.Set(kDebugMessage, inAssertion.mMessage);
    }
    mirel::LeaveTrail(std::move(checkpoint), CaptureCallStack());
}

void Display(const Assertion& inAssertion) {
    // Gives, for example, Thing.cpp:42: assertion "count > 0" failed: too few. Without a message
    // the last two pieces are empty and the text ends at "failed".
    WriteToStandardError(fmt::format("{}:{}: assertion \"{}\" failed{}{}", inAssertion.mWhere.file_name(),
                                     inAssertion.mWhere.line(), inAssertion.mExpression,
                                     inAssertion.mMessage.empty() ? "" : ": ", inAssertion.mMessage),
                         inAssertion.mExtra);
    // Comes after the write, so that the text is already out when the debugger stops here.
    BreakIfDebuggerAttached();
}

} // namespace

ScDisableAsserts::ScDisableAsserts() noexcept {
    ++sDisablingScopes;
}

ScDisableAsserts::~ScDisableAsserts() {
    --sDisablingScopes;
}

void DisableAssertDisplay() noexcept {
    sDisplayEnabled = false;
}

Subscription ObserveAssertions(AssertionObserver inObserver) {
    return Observers().Add(std::move(inObserver));
}

namespace detail {

void FailAssertAlways(std::source_location inWhere, std::string_view inExpression, std::string_view inMessage,
                      const utility::Dictionary& inExtra) noexcept {
    try {
        // Made inside the try because the copies can throw, and an exception that left this
        // noexcept function would terminate the process.
        const Assertion assertion{inWhere, std::string(inExpression), std::string(inMessage), inExtra};
        LeaveCheckpoint(assertion);
        // Notify has to be the left operand: the other way round, DisableAssertDisplay would also
        // cut off the observers.
        if (!Observers().Notify(assertion) && sDisplayEnabled) {
            Display(assertion);
        }
    } catch (const std::exception&) {
        // Out of memory or of threads: the report is lost, and the caller goes on as it would have.
    }
}

void FailAssertAlways(std::source_location inWhere, std::string_view inExpression,
                      std::string_view inMessage) noexcept {
    // The fourth argument selects the overload above; without it this function would call itself.
    FailAssertAlways(inWhere, inExpression, inMessage, {});
}

void FailAssert(std::source_location inWhere, std::string_view inExpression, std::string_view inMessage,
                const utility::Dictionary& inExtra) noexcept {
    if (sDisablingScopes == 0) {
        FailAssertAlways(inWhere, inExpression, inMessage, inExtra);
    }
}

void FailAssert(std::source_location inWhere, std::string_view inExpression, std::string_view inMessage) noexcept {
    FailAssert(inWhere, inExpression, inMessage, {});
}

void FailRequire(std::source_location inWhere, std::string_view inExpression, std::string_view inMessage,
                 const utility::Dictionary& inExtra) {
    FailAssert(inWhere, inExpression, inMessage, inExtra);
    // Outside any condition: a disabling scope silences the report above, but the caller still
    // gets the exception. Passing inWhere keeps the place of the check, where the default argument
    // would name this line.
    config::ThrowError(kContractViolation, kErrorUnknown, inWhere);
}

void FailRequire(std::source_location inWhere, std::string_view inExpression, std::string_view inMessage) {
    FailRequire(inWhere, inExpression, inMessage, {});
}

// Does not look at sDisablingScopes, so a panic is reported even within a disabling scope.
void FailPanic(std::source_location inWhere, std::string_view inName, const utility::Dictionary& inExtra) noexcept {
    utility::Dictionary report = CreateDebugDictionary(inExtra, inWhere);
    report.Set(mirel::kCheckpointName, inName);
    config::Panic(std::move(report), CaptureCallStack());
}

void FailPanic(std::source_location inWhere, std::string_view inName) noexcept {
    FailPanic(inWhere, inName, {});
}

} // namespace detail
} // namespace qelcore::debug

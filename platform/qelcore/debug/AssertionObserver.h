// Lets a host show failed assertions in its own way, and a test check them.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Subscription.h>
#include <qelcore/utility/Dictionary.h>

#include <functional>
#include <source_location>
#include <string>

namespace qelcore::debug {

using threads::Subscription;

struct Assertion {
    std::source_location mWhere;
    std::string mExpression;
    std::string mMessage; // empty if it has none
    utility::Dictionary mExtra;
};

using AssertionObserver = std::function<void(const Assertion&)>;

// While there is an observer, assertions go to the observers instead of standard error and the debugger. An observer
// runs on the asserting thread, which may hold locks of its own, possibly on several threads at once. What it throws is
// dropped, and an assertion that it fails itself is not passed to observers.
[[nodiscard]] QEL_EXPORT Subscription ObserveAssertions(AssertionObserver inObserver);

} // namespace qelcore::debug

// Lets a host route trace lines into its own log, and a test read them.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Subscription.h>

#include <functional>
#include <string_view>

namespace qelcore::debug {

using threads::Subscription;

using TraceObserver = std::function<void(int inLevel, std::string_view inCategory, std::string_view inText)>;

// While there is an observer, lines go to the observers instead of standard error. An observer runs on the tracing
// thread, outside the platform's locks, possibly on several threads at once. What it throws is dropped, and what it
// traces itself goes to standard error.
[[nodiscard]] QEL_EXPORT Subscription ObserveTraces(TraceObserver inObserver);

} // namespace qelcore::debug

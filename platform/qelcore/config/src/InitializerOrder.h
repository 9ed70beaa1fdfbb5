// The order in which initializers run.
#pragma once

#include <qelcore/config/Initializer.h>

#include <deque>
#include <span>

namespace qelcore::config {

// Each initializer comes after its dependencies, and otherwise keeps its place. Those that wait for the event loop,
// directly or through a dependency, come last and have `mWaitsForEventLoop` set. Throws InitializerError.
std::deque<Initializer> OrderInitializers(std::span<const Initializer> inInitializers);

} // namespace qelcore::config

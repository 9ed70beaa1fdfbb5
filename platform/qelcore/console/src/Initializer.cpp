#include <qelcore/config/Initializer.h>
#include <qelcore/console/Console.h>

namespace qelcore::console {
namespace {

// The console needs no set-up; this gives the modules that add commands a point in the start-up to come after.
const config::InitializerRegistrar sRegistrar({.mName = kInitializerName});

} // namespace
} // namespace qelcore::console

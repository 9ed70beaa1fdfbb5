#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/config/src/UserLanguage.h>

namespace qelcore::config {
namespace {

bool AdoptUserLanguage() {
    if (const auto language = GetUserLanguage(); language && !Settings::Find(kApplicationLanguage.Key())) {
        kApplicationLanguage.Set(*language);
    }
    return true;
}

const InitializerRegistrar sLocale({.mName = kLocaleInitializer, .mInit = AdoptUserLanguage});

// The command line, which is read at `kEventLoopRunning`, chooses the self-tests that a dependent of this then runs.
// It lives here rather than with the runner so that it exists in a host that links none.
const InitializerRegistrar sSelfTests({.mName = kSelfTestInitializer, .mWaitsForEventLoop = true});

} // namespace
} // namespace qelcore::config

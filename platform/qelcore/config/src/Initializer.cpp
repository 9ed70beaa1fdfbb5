/*
 * Forwards the public functions for initializers to the one `InitializerRegistry` of the process,
 * which holds all the state. Registering only stores an initializer; it runs when `Application`
 * drives the registry.
 */
#include <qelcore/config/Initializer.h>

#include <qelcore/config/src/InitializerRegistry.h>

#include <regex>

namespace qelcore::config {

InitializerRegistrar::InitializerRegistrar(Initializer inInitializer) {
    InitializerRegistry::Instance().Add(std::move(inInitializer));
}

void ExecuteOnInitializationCompleted(std::string_view inName, std::function<void()> inWork,
                                      std::function<void(const std::exception_ptr&)> inOnError) {
    InitializerRegistry::Instance().AddWaiter(inName, {std::move(inWork), std::move(inOnError)});
}

std::vector<std::string> GetFailedInitializers() {
    return InitializerRegistry::Instance().GetFailed();
}

const char* Convert(EInitializerStatusFlags inStatus) {
    switch (inStatus) {
    case EInitializerStatusFlags::kInitializing:
        return "initializing";
    case EInitializerStatusFlags::kInitialized:
        return "initialized";
    case EInitializerStatusFlags::kFailed:
        return "failed";
    case EInitializerStatusFlags::kTerminating:
        return "terminating";
    case EInitializerStatusFlags::kTerminated:
        return "terminated";
    }
    // Reached only by a value that is none of the enumerators, such as a number cast to the type.
    return "unknown";
}

// The pattern is compiled once, here, so a malformed one throws std::regex_error to the caller and
// no observer is added.
void RegisterNotificationForRegex(std::string_view inRegex, InitializerStatusFunction inFunction) {
    InitializerRegistry::Instance().AddStatusObserver(
        [regex = std::regex(inRegex.begin(), inRegex.end()),
         function = std::move(inFunction)](std::string_view inName, EInitializerStatusFlags inStatus) {
            // The whole name must match: "my::.*" takes "my::good" but not "not::my::own".
            if (std::regex_match(inName.begin(), inName.end(), regex)) {
                function(inName, inStatus);
            }
        });
}

} // namespace qelcore::config

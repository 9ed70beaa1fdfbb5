// Named start-up and shutdown steps. A module registers its initializer when it is loaded:
//
//     const qelcore::config::InitializerRegistrar sRegistrar({
//         .mName = "qelappsupport::commands",
//         .mDependencies = {"qelcore::console"},
//         .mInit = RegisterCommands,
//         .mTerminate = UnregisterCommands,
//     });
//
// `Application` runs them, on the thread that drives it and outside any lock of the registry: first every `mPrepare`,
// then every `mInit` after those of its dependencies, and at an orderly quit the `mTerminate` of every initializer that
// completed, in the reverse order. An initializer that fails takes its dependents with it; the others go on.
#pragma once

#include <qelcore/Export.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelcore::config {

// Completes once the application's language is known.
inline constexpr std::string_view kLocaleInitializer = "qelcore::locale";

// Completes once the self-tests may run: after `kEventLoopRunning` was delivered, when the command line has been read.
inline constexpr std::string_view kSelfTestInitializer = "qelcore::unittesting::utest";

// The names are literals. Any function may be left empty.
struct Initializer {
    std::string_view mName;
    std::vector<std::string_view> mDependencies{};

    // Runs before the `mInit` of any initializer. Throwing fails the initializer.
    std::function<void()> mPrepare{};
    // Returning false or throwing fails the initializer.
    std::function<bool()> mInit{};
    // Does not run after a fast exit, nor when the host exits without quitting.
    std::function<void()> mTerminate{};

    // Holds `mInit` back, and with it every dependent, until `kEventLoopRunning` was delivered. All other initializers
    // have finished before `kInitialized`.
    bool mWaitsForEventLoop = false;
};

// Registers an initializer for the rest of the process. Only those registered before the `Application` is created run.
class QEL_EXPORT InitializerRegistrar {
public:
    explicit InitializerRegistrar(Initializer inInitializer);
};

// A missing dependency, a cycle, a name registered twice, or an initializer that failed without an exception of its
// own. The message names the initializers concerned.
class QEL_EXPORT InitializerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Calls `inWork` once the named initializer has completed, or `inOnError` with the cause once it has failed. If that is
// already so the call is made at once, on this thread, and its exception reaches the caller. Otherwise it is made, in
// order of registration, before the initializer's dependents start, and its exception is reported. For a name that
// nobody registers neither is ever called. Thread-safe.
QEL_EXPORT void ExecuteOnInitializationCompleted(std::string_view inName, std::function<void()> inWork,
                                                 std::function<void(const std::exception_ptr&)> inOnError = {});

// The initializers that have failed so far. Thread-safe.
QEL_EXPORT std::vector<std::string> GetFailedInitializers();

enum class EInitializerStatusFlags { kInitializing, kInitialized, kFailed, kTerminating, kTerminated };

// The status as one lower-case word, such as "initializing".
QEL_EXPORT const char* Convert(EInitializerStatusFlags inStatus);

using InitializerStatusFunction = std::function<void(std::string_view inName, EInitializerStatusFlags inStatus)>;

// From now on, calls the function at each status change of each initializer whose whole name matches the expression, on
// the thread that runs the initializer. Throws std::runtime_error if the expression is malformed. Thread-safe.
QEL_EXPORT void RegisterNotificationForRegex(std::string_view inRegex, InitializerStatusFunction inFunction);

} // namespace qelcore::config

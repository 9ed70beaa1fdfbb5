// A host without windows that goes through the life of a desktop application. It shows what a host has to do, and lets
// a developer or a test run a console command, the self-tests or a script in a real process.

#include <examples/qelhost/Options.h>
#include <examples/qelhost/SettingsFile.h>
#include <qelappsupport/analytics/AppLaunchMetrics.h>
#include <qelappsupport/commandline/CommandLineSingleton.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/MainThreadWatchdog.h>
#include <qelcore/filesupport/ByteStream.h>
#include <qelcore/threads/MainThread.h>
#include <qelscripting/engine/ScriptContext.h>

#include <iostream>
#include <optional>

namespace qelhost {
namespace {

namespace analytics = qelappsupport::analytics;
namespace config = qelcore::config;
using qelcore::appstatemanager::AppState;

enum ExitStatus { kSucceeded = 0, kFailed = 1, kBadUsage = 2 };

struct Script {
    std::string mName;
    std::string mSource;
};

Script ReadScript(const std::string& inPath) {
    using namespace qelcore::filesupport;
    return {inPath, IPlatformByteStream(File(inPath)).ReadToEnd()};
}

// Everything that has to be said before the application starts.
Launch Configure(const Options& inOptions) {
    config::kClientName.Set("qelhost");
    config::kClientVersion.Set("1.0.0");
    Launch launch{{{config::kAppShortName, "qelhost"}, {config::kAppMajorVersion, 1}, {config::kAppMinorVersion, 0}}};

    if (inOptions.mSettingsFile) {
        ApplySettingsFile(*inOptions.mSettingsFile, launch);
    }
    qelappsupport::commandline::CommandLineSingleton::GetInstance().SetCommandLineArguments(inOptions.mCommandLine);
    return launch;
}

// What choosing Quit from a menu does: the loop is still running when the application announces its end.
void BeginQuitting(const Launch& inLaunch) {
    if (inLaunch.mReportsMetrics) {
        analytics::LogAppLifeCycle(analytics::AppLifeCycleState::kShutdownStart);
    }
    SetState(AppState::kPrepareToQuit);
    SetState(AppState::kWillTerminate);
    qelcore::threads::QuitMainLoop();
}

ExitStatus Run(const Launch& inLaunch, const std::optional<Script>& inScript) {
    config::Application application(inLaunch.mParameters);

    std::optional<qelcore::debug::MainThreadWatchdog> watchdog;
    if (inLaunch.mHangThreshold.count() > 0) {
        watchdog.emplace(inLaunch.mHangThreshold);
    }
    application.EnterEventLoop();
    if (inLaunch.mReportsMetrics) {
        analytics::LogAppLifeCycle(analytics::AppLifeCycleState::kInitializationComplete);
        analytics::LogAppLaunchMetrics(inLaunch.mIsFirstLaunch);
    }

    const bool scriptSucceeded = !inScript || qelscripting::RunScript(inScript->mSource, inScript->mName);

    qelcore::threads::AsyncCallFromMainThread([&] { BeginQuitting(inLaunch); }, inLaunch.mRunTime);
    qelcore::threads::RunMainLoop();

    return scriptSucceeded && config::GetFailedInitializers().empty() ? kSucceeded : kFailed;
}

} // namespace
} // namespace qelhost

int main(int argc, char** argv) {
    using namespace qelhost;

    ExitStatus statusOnError = kBadUsage;
    try {
        const Options options = ParseOptions({argv + 1, argv + argc});
        if (options.mHelp) {
            std::cout << kUsage;
            return kSucceeded;
        }
        const Launch launch = Configure(options);
        const auto script = options.mScriptFile ? std::optional(ReadScript(*options.mScriptFile)) : std::nullopt;
        statusOnError = kFailed;
        return Run(launch, script);
    } catch (const std::exception& error) {
        std::cerr << "qelhost: " << error.what() << '\n';
        return statusOnError;
    }
}

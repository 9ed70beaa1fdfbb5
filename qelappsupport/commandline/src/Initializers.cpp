// Ties the command line to the application's life: the handlers are registered at start-up, see the command line at
// `kEventLoopRunning`, and the self-tests that they chose run right after.

#include <qelappsupport/commandline/CommandLineSingleton.h>
#include <qelappsupport/commandline/StandardHandlers.h>
#include <qelappsupport/commandline/src/SelfTestAction.h>
#include <qelcore/appstatemanager/StateListenerRegistrar.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/console/Console.h>

namespace qelappsupport::commandline {
namespace {

using qelcore::appstatemanager::AppState;
using qelcore::appstatemanager::StateListenerRegistrar;
using qelcore::config::InitializerRegistrar;

constexpr std::string_view kHandlersInitializer = "qelappsupport::commandline";

void RegisterStandardHandlers() {
    CommandLineSingleton::GetInstance().RegisterCommand(new CommandLineTestHandler);
    CommandLineSingleton::GetInstance().RegisterCommand(new CommandLineCommandHandler);
}

void ProcessOnceTheLoopRuns(AppState inState) {
    if (inState == AppState::kEventLoopRunning) {
        CommandLineSingleton::GetInstance().ProcessCommandLine();
    }
}

const InitializerRegistrar sHandlers({
    .mName = kHandlersInitializer,
    .mDependencies = {qelcore::console::kInitializerName},
    .mPrepare = RegisterStandardHandlers,
    .mTerminate = [] { CommandLineSingleton::GetInstance().ClearCommands(); },
});

const StateListenerRegistrar sCommandLineRunner("qelappsupport::commandline::commandlinerunner", ProcessOnceTheLoopRuns,
                                                {kHandlersInitializer});

const InitializerRegistrar sSelfTestRunner({
    .mName = "qelappsupport::commandline::unittestrunner",
    .mDependencies = {qelcore::config::kSelfTestInitializer, kHandlersInitializer},
    .mInit = RunPendingSelfTestAction,
});

} // namespace
} // namespace qelappsupport::commandline

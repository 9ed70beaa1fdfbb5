// A host that takes a settings file as qelhost does, says how its previous run ended, and then ends as the word on its
// standard input says.

#include <examples/qelhost/SettingsFile.h>
#include <qelappsupport/analytics/ShutdownInstrumentation.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <qelcore/threads/MainThread.h>
#include <tests/support/Wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

namespace {

using namespace qelappsupport::analytics;
using namespace qelcore::config;
using qelcore::appstatemanager::AppState;

// Applies the settings file before the application is constructed from it, reports on the previous
// session, and runs the main loop until a word arrives. "quit" returns from main, "fast-exit" and
// "exit" leave with status 0, and what falls through ends in SIGKILL, after a change of state or a
// reported issue for some words. For "exit", this function looks through the names of the
// process's threads.
bool IsPollThreadGone() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::ifstream(task.path() / "comm") >> name;
        // Linux cuts thread names to 15 characters, so only a prefix is compared. A thread that
        // ends during the scan leaves the name empty and counts as gone.
        if (name.starts_with("ActivityObs")) {
            return false;
        }
    }
    return true;
}

std::string RunUntilTold() {
    std::string word;
    // Reading blocks, so it has its own thread while the main thread runs the loop. At end of
    // input the word stays empty, and main goes on to SIGKILL.
    std::jthread reader([&] {
        std::cin >> word;
        qelcore::threads::QuitMainLoop();
    });
    qelcore::threads::RunMainLoop();
    reader.join();
    return word;
}

} // namespace

int main(int, char** argv) {
    qelhost::Launch launch{{{kAppShortName, "Mortal"}, {kAppMajorVersion, 1}, {kAppMinorVersion, 0}}};
    qelhost::ApplySettingsFile(argv[1], launch);
    Application application(launch.mParameters);
    application.EnterEventLoop();
    std::cout << "previous " << static_cast<int>(GetPreviousSessionExitClassification()) << " session "
              << ZRMAdvancedAnalyticsLibraryAPI::GetSessionID() << std::endl;

    const std::string ending = RunUntilTold();
    if (ending == "quit") {
        return 0;
    }
    if (ending == "fast-exit") {
        application.FastExit();
        std::_Exit(0);
    }
    // Waits until the thread has been seen, or its absence at exit would prove nothing.
    if (ending == "exit" && qeltest::WaitUntil(std::not_fn(IsPollThreadGone))) {
        // The system lists a thread for a moment after it was joined.
        std::atexit([] { std::cout << (qeltest::WaitUntil(IsPollThreadGone) ? "no poll thread" : "") << std::endl; });
        // Does not unwind main, so the application's destructor does not run, unlike after "quit".
        std::exit(0);
    }

    if (ending == "kill-after-loop") {
        SetState(AppState::kWillTerminate);
        SetState(AppState::kEventLoopTerminated);
    } else if (ending == "kill-reported") {
        ReportIssue(IssueType::kForceQuit);
    } else if (ending == "kill-asleep") {
        SetState(AppState::kWillSleep);
    }
    // Cannot be caught: no destructor or exit handler runs.
    std::raise(SIGKILL);
}

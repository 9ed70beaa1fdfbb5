// e2e_busy_host WAY STATE URL CA_FILE
//
// Keeps every kind of executor and the network busy, goes through the application's life and, when the state with the
// given number is reached, leaves in the given way. Its exit status is then `kStatus`. What goes wrong is written to
// standard error.

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/Settings.h>
#include <qelcore/threads/MainThread.h>
#include <qelnet/Network.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace threads = qelcore::threads;
using namespace std::chrono_literals;
using qelcore::appstatemanager::AppState;
using qelcore::config::Application;

constexpr int kStatus = 42;

// Tasks read this, so a sanitizer notices one that outlives the static objects.
const std::string sPayload(100, 'x');
std::atomic<int> sAnswers = 0;

void KeepBusy(const threads::AsyncExecutorPtr& inExecutor) {
    inExecutor->PostAfter(1ms, [inExecutor, copy = sPayload] { KeepBusy(inExecutor); });
}

void KeepRequesting(const qelnet::URL& inURL) {
    const auto again = [inURL](const qelnet::RequestID&, const qelnet::ResponsePtr& inResponse) {
        if (inResponse->GetStatusCode() == 200) {
            ++sAnswers;
            sAnswers.notify_all();
        }
        KeepRequesting(inURL);
    };
    qelnet::GET(qelcore::Guid::CreateUnique(), again, inURL);
}

// Returns once requests are flowing. The server never answers "/held".
void StartWork(const std::string& inServer) {
    for (const auto& executor : {threads::GetCPUBoundExecutor(), threads::GetIOBoundExecutor(),
                                 threads::CreateSubExecutor(threads::CreateGreedySubExecutor()),
                                 threads::CreatePreTerminationExecutor(), threads::GetRegisteredMainThread()}) {
        KeepBusy(executor);
        executor->PostAfter(1h, std::abort);
    }
    for (const char* path : {"/held", "/answered", "/answered"}) {
        KeepRequesting(inServer + path);
    }
    sAnswers.wait(0);
}

// Runs after every other exit function, as a thread of the host's would that is still using TLS when the process ends.
void CheckThatTLSIsStillThere() {
    if (OPENSSL_init_crypto(0, nullptr) != 1) {
        std::fputs("The TLS library was cleaned up at exit\n", stderr);
    }
}

[[noreturn]] void ExitFromTask() {
    threads::GetIOBoundExecutor()->Post([] { std::exit(kStatus); });
    for (;;) {
        std::this_thread::sleep_for(1h);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return EXIT_FAILURE;
    }
    std::atexit(CheckThatTLSIsStillThere);
    const std::string way = argv[1];
    const auto lastState = static_cast<AppState>(std::stoi(argv[2]));
    qelcore::config::Settings::Set("net.ca_file", argv[4]);

    const auto exitAt = [&](AppState inState) {
        if (inState == lastState && way == "exit") {
            std::exit(kStatus);
        }
        if (inState == lastState && way == "exit_from_task") {
            ExitFromTask();
        }
    };
    const qelcore::appstatemanager::AppStateListener listener(exitAt);

    StartWork(argv[3]);
    exitAt(AppState::kUninitialized);

    Application application;
    if (lastState >= AppState::kEventLoopRunning) {
        application.EnterEventLoop();
        threads::DrainMainThreadQueue();
    }
    for (int state = 4; state <= static_cast<int>(std::min(lastState, AppState::kTerminating)); ++state) {
        SetState(static_cast<AppState>(state));
    }

    if (way == "fast_exit" || lastState == AppState::kFastExit) {
        application.FastExit();
    } else if (way == "quit_from_task") {
        threads::GetCPUBoundExecutor()->Post([&] { application.Quit(); });
        while (!HasReachedAppStateAlready(AppState::kWillTerminateInitializers)) {
            std::this_thread::yield();
        }
    }
    application.Quit();
    return way.starts_with("exit") ? EXIT_FAILURE : kStatus;
}

// The one object with which a host starts and stops the platform and every module linked to it:
//
//     int main() {
//         qelcore::config::Application application;
//         application.EnterEventLoop();
//         RunMyLoop(); // drains the main-thread queue
//     }
//
// A host with more to say reports it with `appstatemanager::SetState`: that it was activated, or that it is about to
// quit while its loop still runs. The functions below skip the states that have been reached already.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Parameters.h>

namespace qelcore::config {

class QEL_EXPORT Application {
public:
    // Names the calling thread the main thread, reports the process's begin, runs the initializers and delivers
    // `kInitialized`. An initializer that fails does not stop the start; see `GetFailedInitializers`.
    // Throws InitializerError, before anything has run, if the initializers cannot be put in order, and
    // std::logic_error if the process has had an `Application` before.
    explicit Application(Parameters inParameters = {});

    // Quits if nobody has, or else waits for the thread that is quitting.
    ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Delivers `kEventLoopRunning`, runs the initializers that waited for it and delivers `kAppRunning`. For the main
    // thread to call as its loop starts. Does nothing a second time, or once quitting has begun.
    void EnterEventLoop();

    // The orderly way out: delivers `kPrepareToQuit` to `kTerminating` and `kWillTerminateInitializers`, runs the
    // terminate functions and reports the process's end.
    //
    // Any thread may call this or `FastExit`, with work in flight; only the first call does anything, and later ones
    // return at once. Called from a state listener, it takes effect when that state has reached every listener.
    void Quit();

    // The quick way out: delivers `kPrepareToQuit` to `kFastExit` and reports the process's end, but runs no terminate
    // function. It returns: the host then ends the process as it sees fit.
    void FastExit();
};

} // namespace qelcore::config

// The keys with which a developer or an automated run drives any host. The library registers both handlers at
// start-up. Each job ends with a notice, raised as an assertion so that a debugger stops where the output is ready.
#pragma once

#include <qelappsupport/commandline/CommandLineHandler.h>
#include <qelcore/Export.h>

namespace qelappsupport::commandline {

// Acts at once, on the first of these that applies, and writes to the debug output:
//
//     console.run=COMMAND    runs one console command, with its arguments
//     console.list           lists the console commands
class QEL_EXPORT CommandLineCommandHandler final : public ICommandLineHandler {
public:
    void EvaluateMatch(ICommandLineState* inState) override;
};

// Notes the first of these that applies:
//
//     test.run=FILTER,...    runs the self-tests once for each filter; "all" selects every test
//     test.list              lists the self-tests
//
// The initializer "qelappsupport::commandline::unittestrunner" carries it out, after `kEventLoopRunning`. It fails if
// a test does or a filter selects none, which a host learns from `qelcore::config::GetFailedInitializers`.
class QEL_EXPORT CommandLineTestHandler final : public ICommandLineHandler {
public:
    void EvaluateMatch(ICommandLineState* inState) override;
};

} // namespace qelappsupport::commandline

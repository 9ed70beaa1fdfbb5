// The hand-over from `CommandLineTestHandler` to the initializer that runs the self-tests.
#pragma once

namespace qelappsupport::commandline {

// Does what the handler noted last, if anything. False if a run of the self-tests failed. Must not overlap with the
// processing of the command line.
bool RunPendingSelfTestAction();

} // namespace qelappsupport::commandline

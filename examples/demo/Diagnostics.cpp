/*
 * Routes the library's trail, traces, event printing and structured log to the developer. The
 * trail and the log meet in Print, which writes a line of text followed by key=value pairs to
 * standard error.
 */
#include <examples/demo/Diagnostics.h>

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/logging/Log.h>
#include <qelcore/threads/Executor.h>

#include <fmt/core.h>

#include <limits>
#include <memory>
#include <string>

namespace demo {
namespace {

namespace debug = qelcore::debug;
namespace logging = qelcore::logging;

void Print(std::string inLine, const qelcore::utility::Dictionary& inValues) {
    for (const auto& [key, value] : inValues) {
        inLine += fmt::format(" {}={}", key.View(), value.AsText().View());
    }
    fmt::print(stderr, "{}\n", inLine);
}

class LogPrinter final : public logging::IStructuredLogger {
public:
    void Log(const logging::LogMessage& inMessage) override {
        Print(fmt::format("[log] {}: {}", inMessage.mCategory, inMessage.mMessage), inMessage.mPayload);
    }
};

} // namespace

// The receiver is started before the switches are turned, so trails sent from then on have a
// listener. It is a member and ends with this object, while the trace level, the debug entry and
// the logger are global and remain.
AllDiagnostics::AllDiagnostics()
    : mTrailReceiver(
          debug::mirel::GetTrailChannel(),
          [](const debug::mirel::Trail& inTrail) { Print("[trail]", inTrail.mCheckpoint); },
          qelcore::threads::CreateGreedySubExecutor()) {
    mTrailReceiver.Start();
    debug::SetTraceLevel("*", std::numeric_limits<int>::max());
    debug::DebugDatabase::Instance().SetEntry(qelappsupport::analytics::kPrintToConsoleKey, "true");
    logging::SetStructuredLogger(std::make_shared<LogPrinter>());
}

} // namespace demo

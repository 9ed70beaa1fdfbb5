/*
 * Captures assertions, traces, trails, structured logs and redirected output, so that a test can
 * examine them. Apart from OutputRecorder, which keeps its own text and mutex, the recorders hook
 * Adder() into the matching source on construction, and the accessors here read the records back
 * through All(). TraceRecorder and LogRecorder also change global state, a trace level and the
 * structured logger, which their destructors set again.
 */
#include <tests/support/Recorders.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/debug/TraceObserver.h>

#include <functional>
#include <numeric>

namespace qeltest {
namespace {

namespace debug = qelcore::debug;
namespace logging = qelcore::logging;
namespace mirel = qelcore::debug::mirel;

template <typename Record>
std::vector<std::string> Column(const std::vector<Record>& inRecords, std::string Record::*inMember) {
    std::vector<std::string> texts;
    for (const Record& record : inRecords) {
        texts.push_back(record.*inMember);
    }
    return texts;
}

// Lets a plain function serve where the logging library wants an object.
class FunctionLogger final : public logging::IStructuredLogger {
public:
    explicit FunctionLogger(std::function<void(const logging::LogMessage&)> inFunction)
        : mFunction(std::move(inFunction)) {}

    void Log(const logging::LogMessage& inMessage) override { mFunction(inMessage); }

private:
    std::function<void(const logging::LogMessage&)> mFunction;
};

} // namespace

AssertionRecorder::AssertionRecorder() : mSubscription(debug::ObserveAssertions(Adder())) {}

std::vector<std::string> AssertionRecorder::Expressions() const {
    return Column(All(), &debug::Assertion::mExpression);
}

std::vector<std::string> AssertionRecorder::Messages() const {
    return Column(All(), &debug::Assertion::mMessage);
}

TraceRecorder::TraceRecorder(std::string_view inCategory, int inLevel)
    : mCategory(inCategory),
      mSubscription(
          debug::ObserveTraces([add = Adder(), wanted = mCategory](int inLineLevel, std::string_view inLineCategory,
                                                                   std::string_view inText) {
              if (inLineCategory == wanted) {
                  add({inLineLevel, std::string(inText)});
              }
          })),
      mPreviousLevel(debug::SetTraceLevel(inCategory, inLevel)) {}

TraceRecorder::~TraceRecorder() {
    // Puts back the level that SetTraceLevel returned on construction, so recorders of the same
    // category must end in reverse order.
    debug::SetTraceLevel(mCategory, mPreviousLevel);
}

std::vector<std::string> TraceRecorder::Lines() const {
    return Column(All(), &TraceLine::mText);
}

std::string TraceRecorder::Text() const {
    const auto lines = Lines();
    // Joins without separators, so line breaks appear only where the lines bring their own.
    return std::accumulate(lines.begin(), lines.end(), std::string());
}

TrailRecorder::TrailRecorder(std::string_view inCategory)
    : mReceiver(
          mirel::GetTrailChannel(),
          [add = Adder(), wanted = std::string(inCategory)](const mirel::Trail& inTrail) {
              // An empty category records every trail.
              if (wanted.empty() || inTrail.mCheckpoint.GetText(mirel::kCheckpointCategory) == wanted) {
                  add(inTrail);
              }
          },
          qelcore::threads::CreateGreedySubExecutor()) {
    mReceiver.Start();
}

LogRecorder::LogRecorder() {
    logging::SetStructuredLogger(std::make_shared<FunctionLogger>(Adder()));
}

LogRecorder::~LogRecorder() {
    // Leaves no logger rather than the former one, so LogRecorders cannot be nested.
    logging::SetStructuredLogger(nullptr);
}

OutputRecorder::OutputRecorder(Source inSource) {
    // Text may arrive as soon as this exists, so it is created in the body, when the text and
    // mutex are ready.
    mRedirection.emplace(inSource, *this);
}

void OutputRecorder::Write(std::u16string_view inText) {
    const std::lock_guard lock(mMutex);
    mText += inText;
}

std::string OutputRecorder::Text() const {
    const std::lock_guard lock(mMutex);
    // Converted as a whole, so a surrogate pair split between two writes is joined again first.
    return qelcore::string::UTF16to8(mText);
}

} // namespace qeltest

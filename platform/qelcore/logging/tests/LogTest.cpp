/*
 * Checks what a record holds, when the macro evaluates its arguments, how exceptions become text,
 * and that a sink may log, remove itself and throw while it handles a record.
 */
#include <qelcore/logging/Log.h>

#include <qelcore/threads/NamedThread.h>
#include <tests/support/Recorders.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace qelcore::logging {
namespace {

TEST(Log, BuildsARecordOfItsPlaceAndThreadOnlyForASink) {
    int built = 0;
    // The record carries the line where the macro stands, which is the next one, not the line
    // where log is called.
    const int line = __LINE__ + 1;
    const auto log = [&] { QEL_LOG(LogLevel::kWarning, "search", "failed", {{"attempt", ++built}}); };

    // Without a sink ++built is not evaluated, so the attempt recorded later is 1 and not 2.
    log();
    const qeltest::LogRecorder recorder;
    threads::CreateNamedThread("Searcher", log).join();

    ASSERT_EQ(recorder.Count(), 1U);
    const LogMessage record = recorder.All()[0];
    EXPECT_EQ(static_cast<int>(record.mLevel), 4);
    EXPECT_EQ(record.mCategory, "search");
    EXPECT_EQ(record.mMessage, "failed");
    EXPECT_EQ(record.mPayload, (utility::Dictionary{{"attempt", 1}}));
    EXPECT_EQ(record.mSourceLine, line);
    EXPECT_EQ(record.mThreadName, "Searcher");
}

TEST(Log, DescribesAnyExceptionWithOrWithoutASink) {
    // An int has no what(), so a fixed text stands in for it.
    EXPECT_EQ(LogException(std::make_exception_ptr(7), "load"), "an exception of unknown type");
    EXPECT_EQ(LogException(nullptr, "load"), "no exception");

    const qeltest::LogRecorder recorder;
    const int line = __LINE__ + 1;
    EXPECT_EQ(LogException(std::make_exception_ptr(std::runtime_error("no disk")), "load"), "no disk");

    const LogMessage record = recorder.All().at(0);
    EXPECT_EQ(ConvertLogLevelToText(record.mLevel), "error");
    EXPECT_EQ(record.mMessage, "no disk");
    EXPECT_EQ(record.mSourceLine, line);
    EXPECT_EQ(ConvertLogLevelToText(LogLevel{-1}), "unknown");
}

TEST(Log, SurvivesASinkThatLogsRemovesItselfAndThrows) {
    struct Unruly : IStructuredLogger {
        void Log(const LogMessage& inMessage) override {
            // Dropped by the flag of this thread; otherwise the sink would call itself without
            // end.
            logging::Log(inMessage);
            // The pointer copied by the outer Log keeps this object alive, so mCalls can still be
            // used below.
            SetStructuredLogger(nullptr);
            ++*mCalls;
            throw std::runtime_error("sink");
        }
        ~Unruly() override { QEL_LOG(LogLevel::kInfo, "sink", "destroyed"); }
        int* mCalls = nullptr;
    };
    int calls = 0;
    const auto install = [&] {
        auto sink = std::make_shared<Unruly>();
        sink->mCalls = &calls;
        SetStructuredLogger(std::move(sink));
    };

    install();
    QEL_LOG(LogLevel::kError, "test", "first");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(LoggingIsEnabled());

    // The second sink gets what the first one logs as it is replaced.
    install();
    // Releases the first sink, whose destructor logs to the second. That one call brings the count
    // to 2, and the second sink then removes itself as well.
    install();
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace qelcore::logging

/*
 * Detects a main thread that stops running the calls queued for it. Each check looks for the
 * answer to the last question, asks anew if there was one, and posts the next check a threshold
 * later.
 */
#include <qelcore/debug/MainThreadWatchdog.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/threads/MainThread.h>

#include <atomic>

namespace qelcore::debug {

// Asks the main thread for a sign of life, and looks for it a threshold later.
class MainThreadWatchdog::Watch : public std::enable_shared_from_this<Watch> {
public:
    explicit Watch(threads::Duration inThreshold) : mThreshold(inThreshold) {}

    void Check() {
        Question asked = Question::kAsked;
        // Only a question still open becomes a report. Once overdue, it is neither reported nor
        // asked again until the main thread answers, so a long hang leaves one trail.
        if (mQuestion.compare_exchange_strong(asked, Question::kOverdue)) {
            ReportHang();
        } else if (asked == Question::kAnswered) {
            // Set before the call is queued; the other way round, a quick answer could be
            // overwritten and look like a hang.
            mQuestion = Question::kAsked;
            threads::CallFromMainThread([self = shared_from_this()] { self->mQuestion = Question::kAnswered; });
        }
        mExecutor->PostAfter(mThreshold, [self = shared_from_this()] { self->Check(); });
    }

    void Stop() { mExecutor->Terminate(); }

private:
    enum class Question { kAnswered, kAsked, kOverdue };

    static void ReportHang() {
        mirel::LeaveTrail({
            {mirel::kCheckpointLevel, mirel::kCheckpointLevel_Warning},
            {mirel::kCheckpointCategory, kHangThreadCategory},
            {mirel::kCheckpointName, "The main thread does not respond"},
        });
    }

    const threads::Duration mThreshold;
    const threads::AsyncExecutorPtr mExecutor = threads::CreateGreedySubExecutor();
    std::atomic<Question> mQuestion = Question::kAnswered;
};

MainThreadWatchdog::MainThreadWatchdog(threads::Duration inThreshold) : mWatch(std::make_shared<Watch>(inThreshold)) {
    QEL_REQUIRE(inThreshold > threads::Duration::zero());
    // Not done in Watch's constructor, where shared_from_this would have no owner yet.
    mWatch->Check();
}

MainThreadWatchdog::~MainThreadWatchdog() {
    mWatch->Stop();
}

} // namespace qelcore::debug

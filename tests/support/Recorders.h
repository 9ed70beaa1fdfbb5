// Recorders of diagnostics. Each collects what any thread of the process reports while it is alive, and keeps it off
// standard error. All of them are thread-safe.
#pragma once

#include <qelcore/console/OutputStream.h>
#include <qelcore/debug/AssertionObserver.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/logging/Log.h>
#include <qelcore/threads/Subscription.h>
#include <tests/support/Patience.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qeltest {

// What every recorder offers.
template <typename Record>
class Recorder {
public:
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The records so far, in order of arrival.
    std::vector<Record> All() const { return WaitFor(0); }
    std::size_t Count() const { return All().size(); }

    // Waits until there are at least so many records, and returns them all; fewer if patience ran out.
    std::vector<Record> WaitFor(std::size_t inCount) const {
        std::unique_lock lock(mStore->mMutex);
        mStore->mAdded.wait_for(lock, kPatience, [&] { return mStore->mRecords.size() >= inCount; });
        return mStore->mRecords;
    }

    // Returns the records so far, and forgets them.
    std::vector<Record> Take() {
        const std::lock_guard lock(mStore->mMutex);
        return std::exchange(mStore->mRecords, {});
    }

protected:
    Recorder() = default;
    ~Recorder() = default;

    // A function that adds a record, and may outlive the recorder.
    auto Adder() const {
        return [store = mStore](Record inRecord) {
            const std::lock_guard lock(store->mMutex);
            store->mRecords.push_back(std::move(inRecord));
            store->mAdded.notify_all();
        };
    }

private:
    struct Store {
        std::mutex mMutex; // Guards mRecords.
        std::condition_variable mAdded;
        std::vector<Record> mRecords;
    };

    const std::shared_ptr<Store> mStore = std::make_shared<Store>();
};

// Records what its adder is handed from any thread, such as how many bytes each endless answer's server sent
// (HttpReply::mOnEndlessSent).
class SentCounts : public Recorder<std::size_t> {
public:
    SentCounts() {}
    using Recorder::Adder;
};

class AssertionRecorder : public Recorder<qelcore::debug::Assertion> {
public:
    AssertionRecorder();

    // One text for each assertion so far.
    std::vector<std::string> Expressions() const;
    std::vector<std::string> Messages() const;

private:
    qelcore::threads::Subscription mSubscription;
};

struct TraceLine {
    int mLevel = 0;
    std::string mText;
};

// Sets one category to a level for as long as it lives, and records the lines of that category.
class TraceRecorder : public Recorder<TraceLine> {
public:
    explicit TraceRecorder(std::string_view inCategory, int inLevel = 10);
    ~TraceRecorder();

    // The lines so far: one text each, or joined with nothing between them.
    std::vector<std::string> Lines() const;
    std::string Text() const;

private:
    std::string mCategory;
    qelcore::threads::Subscription mSubscription;
    int mPreviousLevel;
};

// Trails arrive on another thread, in the order they were left: use WaitFor.
class TrailRecorder : public Recorder<qelcore::debug::mirel::Trail> {
public:
    // Records only the checkpoints of the category, if one is given.
    explicit TrailRecorder(std::string_view inCategory = {});

private:
    qelcore::async::ReceiverWithFunctionOnExecutor<qelcore::debug::mirel::Trail> mReceiver;
};

// Takes the place of the process's structured-log sink, and leaves none behind.
class LogRecorder : public Recorder<qelcore::logging::LogMessage> {
public:
    LogRecorder();
    ~LogRecorder();
};

// A stream to hand to a console command. Given a source, it also gets what is written to that process-wide stream.
class OutputRecorder final : public qelcore::UTF16OutputStream {
public:
    using Source = qelcore::console::ScRedirectOutput::Source;

    OutputRecorder() = default;
    explicit OutputRecorder(Source inSource);

    void Write(std::u16string_view inText) override;

    // What was written so far, as UTF-8.
    std::string Text() const;

private:
    mutable std::mutex mMutex; // Guards mText.
    std::u16string mText;
    std::optional<qelcore::console::ScRedirectOutput> mRedirection;
};

} // namespace qeltest

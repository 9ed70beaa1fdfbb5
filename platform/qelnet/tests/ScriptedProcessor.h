// The end of a chain at which the test answers each request itself, to get an order of events that a server cannot
// be made to keep. For one thread.
#pragma once

#include <qelnet/http/RequestProcessor.h>

#include <string>
#include <utility>
#include <vector>

namespace qelnet::test {

class ScriptedProcessor final : public http::RequestProcessor {
public:
    bool Send(Request inRequest, CompletionFunction inCompletion) override {
        if (inRequest.mURL == mRefusedURL) {
            return false;
        }
        mSent.push_back(std::move(inRequest));
        mCompletions.push_back(std::move(inCompletion));
        return true;
    }
    void TryToCancelRequest(const RequestID& inID) override { mCancelled.push_back(inID); }
    void DispatchTask(std::function<void()> inTask, std::chrono::milliseconds) override {
        mTasks.push_back(std::move(inTask));
    }
    void Shutdown() override {}

    // Answers the request of this index in mSent, and lets go of it.
    void Answer(std::size_t inIndex, int inStatus) {
        const RequestID id = mSent.at(inIndex).mID;
        std::exchange(mCompletions.at(inIndex), {})(
            id, std::make_shared<Response>(inStatus, Headers{{kHEADER_ETAG, "tag"}}, MakePayload("body")));
    }

    void RunTasks() {
        for (const auto& task : std::exchange(mTasks, {})) {
            task();
        }
    }

    // For each request so far its URL, and then the values of its headers.
    std::vector<std::string> Summaries() const {
        std::vector<std::string> summaries;
        for (const Request& request : mSent) {
            std::string& summary = summaries.emplace_back(request.mURL);
            for (const auto& [name, value] : request.mHeaders) {
                summary.append(" ").append(value);
            }
        }
        return summaries;
    }

    URL mRefusedURL;
    std::vector<Request> mSent;
    std::vector<RequestID> mCancelled;

private:
    std::vector<CompletionFunction> mCompletions;
    std::vector<std::function<void()>> mTasks;
};

} // namespace qelnet::test

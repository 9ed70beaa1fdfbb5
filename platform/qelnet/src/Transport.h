// The transfer thread: one libcurl multi handle that runs all requests and keeps their connections for reuse.
#pragma once

#include <qelcore/threads/Executor.h>
#include <qelnet/Request.h>
#include <qelnet/src/Curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qelnet {

class Transfer;

// Never destroyed. Any thread but the transfer thread may call it; calls take effect in the order in which they are
// made, so a cancel never reaches a later request with the same identifier.
class Transport {
public:
    // Completions run on inExecutor. inOnStart is called once, when libcurl is set up and the thread about to start.
    Transport(qelcore::threads::AsyncExecutorPtr inExecutor, qelcore::threads::Task inOnStart);

    // False after Stop, or if libcurl cannot be set up. The request has been checked.
    bool Add(Request inRequest, CompletionFunction inCompletion, std::string inAuthorityFile);

    void Cancel(const RequestID& inID);

    // Goes on with a transfer that paused for its receiver.
    void Resume(const RequestID& inID);

    // Cancels every transfer, closes the connections and waits for the thread.
    void Stop();

private:
    using Command = std::function<void()>;
    using TransferPtr = std::shared_ptr<Transfer>;

    bool StartIfNeeded();
    void Enqueue(Command inCommand);
    void EnqueueIfRunning(Command inCommand);

    // On the transfer thread.
    void Run();
    void WaitForWork();
    bool RunCommands();
    void CollectFinished();
    CurlHandle TakeHandle();
    void Recycle(CurlHandle inHandle);
    void Launch(Transfer& ioTransfer);
    void Conclude(Transfer& ioTransfer, CURLcode inResult);
    void Abort(Transfer& ioTransfer);
    void Complete(Transfer& ioTransfer, ResponsePtr inResponse);

    const qelcore::threads::AsyncExecutorPtr mExecutor;
    const qelcore::threads::Task mOnStart;

    std::mutex mMutex; // Guards the next three members, and until mIsStopped is set also mMulti and mThread.
    std::vector<Command> mCommands;
    bool mIsWaiting = false;
    bool mIsStopped = false;
    CURLM* mMulti = nullptr;
    std::thread mThread;
    std::once_flag mJoined;

    // These belong to the transfer thread.
    std::unordered_multimap<RequestID, TransferPtr> mTransfers;
    std::vector<qelcore::threads::Task> mCompletions; // Of this turn of the loop.
    std::vector<CurlHandle> mSpareHandles;            // They keep their buffers and TLS sessions.
};

} // namespace qelnet

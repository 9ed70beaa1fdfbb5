#include <qelnet/src/Transport.h>

#include <qelcore/threads/NamedThread.h>
#include <qelnet/src/TaskBatch.h>
#include <qelnet/src/Transfer.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace qelnet {
namespace {

// Keeps a burst of requests from using up the host's file descriptors; the rest wait inside libcurl.
constexpr long kMaxConnectionsPerHost = 64;
constexpr long kMaxKeptConnections = 128;
constexpr std::size_t kMaxSpareHandles = 32;

// libcurl's TLS library frees its global state in an `atexit` function that it registers when it is first used. That
// may be the moment when another thread is already inside `exit`, which then runs the function at once, under the
// transfer that is starting; and a transfer may outlast the function in any case, since a host's threads are not ours
// to stop. So it is told before any use not to register one: the process's end frees the state all the same.
[[maybe_unused]] const bool sKeepsTLSUntilTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

} // namespace

Transport::Transport(qelcore::threads::AsyncExecutorPtr inExecutor, qelcore::threads::Task inOnStart)
    : mExecutor(std::move(inExecutor)), mOnStart(std::move(inOnStart)) {}

bool Transport::Add(Request inRequest, CompletionFunction inCompletion, std::string inAuthorityFile) {
    auto transfer = std::make_shared<Transfer>(std::move(inRequest), std::move(inCompletion),
                                               std::move(inAuthorityFile), mExecutor, *this);
    const std::lock_guard lock(mMutex);
    if (mIsStopped || !StartIfNeeded()) {
        return false;
    }
    Enqueue([this, transfer = std::move(transfer)]() mutable {
        const RequestID id = transfer->GetID();
        Launch(*mTransfers.emplace(id, std::move(transfer))->second);
    });
    return true;
}

void Transport::Cancel(const RequestID& inID) {
    EnqueueIfRunning([this, inID] {
        for (auto entry = mTransfers.find(inID); entry != mTransfers.end(); entry = mTransfers.find(inID)) {
            Abort(*entry->second);
        }
    });
}

void Transport::Resume(const RequestID& inID) {
    EnqueueIfRunning([this, inID] {
        for (auto [entry, end] = mTransfers.equal_range(inID); entry != end;) {
            Transfer& transfer = *(entry++)->second;
            if (const CURLcode result = curl_easy_pause(transfer.GetHandle(), CURLPAUSE_CONT);
                result == CURLE_WRITE_ERROR || result == CURLE_OUT_OF_MEMORY) {
                Abort(transfer); // The bytes that were held back are lost.
            }
        }
    });
}

void Transport::Stop() {
    {
        const std::lock_guard lock(mMutex);
        if (!std::exchange(mIsStopped, true) && mThread.joinable()) {
            curl_multi_wakeup(mMulti);
        }
    }
    std::call_once(mJoined, [this] {
        if (mThread.joinable()) {
            mThread.join();
        }
    });
}

bool Transport::StartIfNeeded() {
    if (!mMulti) {
        // Never undone: the host may use libcurl too, and a name lookup may outlive its transfer.
        mMulti = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? curl_multi_init() : nullptr;
        if (!mMulti) {
            return false;
        }
        curl_multi_setopt(mMulti, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
        curl_multi_setopt(mMulti, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
        mOnStart();
    }
    if (!mThread.joinable()) {
        mThread = qelcore::threads::CreateNamedThread("qelnet transfer", [this] { Run(); });
    }
    return true;
}

// Under mMutex. A busy thread finds the command by itself, and a waiting one needs waking only once.
void Transport::Enqueue(Command inCommand) {
    mCommands.push_back(std::move(inCommand));
    if (std::exchange(mIsWaiting, false)) {
        curl_multi_wakeup(mMulti);
    }
}

void Transport::EnqueueIfRunning(Command inCommand) {
    const std::lock_guard lock(mMutex);
    if (!mIsStopped && mThread.joinable()) {
        Enqueue(std::move(inCommand));
    }
}

void Transport::Run() {
    while (RunCommands()) {
        int running = 0;
        curl_multi_perform(mMulti, &running);
        CollectFinished();
        PostBatch(mExecutor, std::exchange(mCompletions, {}));
        WaitForWork();
    }
    while (!mTransfers.empty()) {
        Abort(*mTransfers.begin()->second);
    }
    PostBatch(mExecutor, std::exchange(mCompletions, {}));
    mSpareHandles.clear();
    curl_multi_cleanup(mMulti);
}

void Transport::WaitForWork() {
    {
        const std::lock_guard lock(mMutex);
        if (!mCommands.empty()) {
            return;
        }
        mIsWaiting = true;
    }
    // libcurl shortens the wait to its own next deadline.
    curl_multi_poll(mMulti, nullptr, 0, std::numeric_limits<int>::max(), nullptr);
}

// False if these were the last.
bool Transport::RunCommands() {
    std::unique_lock lock(mMutex);
    const std::vector<Command> commands = std::exchange(mCommands, {});
    const bool isStopped = mIsStopped;
    mIsWaiting = false;
    lock.unlock();

    for (const Command& command : commands) {
        command();
    }
    return !isStopped;
}

void Transport::CollectFinished() {
    int remaining = 0;
    while (const CURLMsg* message = curl_multi_info_read(mMulti, &remaining)) {
        Transfer& transfer = Transfer::FromHandle(message->easy_handle);
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(mMulti, transfer.GetHandle());
        Conclude(transfer, result);
    }
}

CurlHandle Transport::TakeHandle() {
    if (mSpareHandles.empty()) {
        return CurlHandle(curl_easy_init());
    }
    CurlHandle handle = std::move(mSpareHandles.back());
    mSpareHandles.pop_back();
    return handle;
}

void Transport::Recycle(CurlHandle inHandle) {
    if (mSpareHandles.size() < kMaxSpareHandles) {
        curl_easy_reset(inHandle.get());
        mSpareHandles.push_back(std::move(inHandle));
    }
}

void Transport::Launch(Transfer& ioTransfer) {
    if (const CURLcode result = ioTransfer.Prepare(TakeHandle()); result != CURLE_OK) {
        Conclude(ioTransfer, result);
    } else if (curl_multi_add_handle(mMulti, ioTransfer.GetHandle()) != CURLM_OK) {
        Conclude(ioTransfer, CURLE_FAILED_INIT);
    }
}

void Transport::Conclude(Transfer& ioTransfer, CURLcode inResult) {
    ResponsePtr response = ioTransfer.Conclude(inResult);
    if (inResult == CURLE_OK) {
        Recycle(ioTransfer.ReleaseHandle());
    }
    if (response) {
        Complete(ioTransfer, std::move(response));
    } else {
        Launch(ioTransfer);
    }
}

void Transport::Abort(Transfer& ioTransfer) {
    curl_multi_remove_handle(mMulti, ioTransfer.GetHandle());
    Complete(ioTransfer, ioTransfer.Cancel());
}

void Transport::Complete(Transfer& ioTransfer, ResponsePtr inResponse) {
    const auto [first, last] = mTransfers.equal_range(ioTransfer.GetID());
    const auto entry =
        std::find_if(first, last, [&](const auto& inEntry) { return inEntry.second.get() == &ioTransfer; });
    Transfer::Complete(std::move(mTransfers.extract(entry).mapped()), std::move(inResponse), mCompletions);
}

} // namespace qelnet

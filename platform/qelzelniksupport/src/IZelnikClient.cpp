#include <qelzelniksupport/IZelnikClient.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>
#include <qelzelniksupport/src/Connection.h>

#include <fmt/core.h>

#include <mutex>

namespace qelzelniksupport {
namespace {

using namespace qelcore;
using namespace qelcore::serialization;

// The connection that all clients share. It is closed outside the lock, by whoever lets go of it last.
class SharedConnection {
public:
    SharedConnection() {
        threads::CallAtExit([this] { Close(); });
    }

    void AddUser() {
        const std::lock_guard lock(mMutex);
        ++mUsers;
    }

    void RemoveUser() {
        std::shared_ptr<Connection> closing;
        const std::lock_guard lock(mMutex);
        if (--mUsers == 0) {
            closing.swap(mConnection);
        }
    }

    // Null while there is no user, and once the process is exiting.
    std::shared_ptr<Connection> Open() {
        const std::lock_guard lock(mMutex);
        if (!mConnection && mUsers > 0 && !threads::IsProcessExiting()) {
            mConnection = std::make_shared<Connection>();
        }
        return mConnection;
    }

private:
    void Close() {
        std::shared_ptr<Connection> closing;
        const std::lock_guard lock(mMutex);
        closing.swap(mConnection);
    }

    std::mutex mMutex; // Guards mUsers and mConnection.
    int mUsers = 0;
    std::shared_ptr<Connection> mConnection;
};

SharedConnection& GetSharedConnection() {
    static utility::Immortal<SharedConnection> sConnection;
    return *sConnection;
}

void Deliver(const Answer& inAnswer, const Guid& inRequestID, IZelnikClient& ioClient) {
    if (const JSONValuePtr response = JSONParse(inAnswer.mJSON); response && IsObject(*response)) {
        ioClient.ReceiveResponse(inAnswer.mMessageType, inRequestID, AsObject(*response), {});
        return;
    }
    const UTF8String error = inAnswer.mError.empty() ? "The answer is not a JSON object." : inAnswer.mError;
    QEL_TRACE(3, kTraceCategory, fmt::format("Request {} failed: {}\n", inRequestID.AsUTF8String(), error));
    ioClient.ReceiveResponse({}, inRequestID, {}, error);
}

} // namespace

void Startup() {
    GetSharedConnection().AddUser();
}

void Shutdown() {
    GetSharedConnection().RemoveUser();
}

IZelnikClient::IZelnikClient() {
    Startup();
}

IZelnikClient::~IZelnikClient() {
    Shutdown();
}

bool SendClientRequest(std::weak_ptr<IZelnikClient> inClient, const ImmutableString& inMessageType,
                       const Guid& inRequestID, const grammar::object& inRequest) {
    const auto destination = kBusName.Require();
    const auto connection = destination ? GetSharedConnection().Open() : nullptr;
    if (!connection) {
        return false;
    }
    const auto receive = [client = std::move(inClient), inRequestID](Answer inAnswer) {
        threads::GetIOBoundExecutor()->Post([client, inRequestID, answer = std::move(inAnswer)] {
            if (const IZelnikClientPtr receiver = client.lock()) {
                Deliver(answer, inRequestID, *receiver);
            }
        });
    };
    return connection->Send(
        {*destination, inMessageType.ToString(), inRequestID.AsUTF8String(), GetJSONUTF8String(inRequest)}, receive);
}

} // namespace qelzelniksupport

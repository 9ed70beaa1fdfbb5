/*
 * Sends a JSON query for an update to the application manager and passes the answer to the
 * completion that came with it. One client serves the process: it files each completion under a
 * fresh request ID, and ReceiveResponse takes it out again by that ID. A slot holds the client;
 * the first query fills it once, and termination empties it for good. Slot and client each have a
 * mutex, and neither is held while a completion runs.
 */
#include <qelappsupport/zelnik/UpdateAvailable.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/logging/LogAndTrace.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>
#include <qelzelniksupport/IZelnikClient.h>

#include <fmt/core.h>

#include <map>
#include <memory>
#include <mutex>

namespace qelappsupport::updateavailable {
namespace {

using namespace qelcore;
using namespace qelcore::serialization;

constexpr ImmutableString kRequestType = "zelnik.SuiteMessage.ruvo.apps.checkForAppUpdate";
constexpr ImmutableString kResponseType = "zelnik.SuiteMessage.xolproduct.apps.checkForAppUpdateResponse";
constexpr std::string_view kCategory = "qelappsupport.UpdateAvailableZelnikClient";

struct UpdateAvailableResponse {
    bool mUpdateAvailable = false;
    ImmutableString mVersion;
    ImmutableString mBuild;
};

// With the base code SMPL, the beta setting on and version 3.1.4, this gives
// {"qavcode":"SMPLBETA","sorvat-version":"3.1"}.
grammar::object MakeRequest() {
    grammar::object request;
    AddToObject(request, "qavcode", config::GetQAVCodeMaybeBeta());
    AddToObject(request, "sorvat-version", versioninfo::GetMajorMinorVersionString());
    return request;
}

// A member that is absent or no string reads as empty, and a response that cannot be read as "no update".
UpdateAvailableResponse ReadResponse(const grammar::object& inResponse) {
    const auto read = [&](std::string_view inKey) {
        return ExtractOptionalPropertyOrEmpty<UTF8String>(inResponse, inKey);
    };
    try {
        // The comparison is exact: "Yes" and the JSON value true both give no update. The version
        // and the build are read either way.
        return {read("update-available") == "yes", read("update-sorvat-version"), read("update-build-version")};
    } catch (const std::exception& error) {
        constexpr std::string_view kText = "UpdateAvailableZelnikClient caught a std::exception parsing response JSON";
        LogAndTrace(logging::LogLevel::kWarning, 4, kCategory, kText, {{"exception", error.what()}});
        return {};
    }
}

class UpdateAvailableZelnikClient final : public qelzelniksupport::IZelnikClient {
public:
    UpdateAvailableZelnikClient() { QEL_TRACE(6, kCategory, "UpdateAvailableZelnikClient created\n"); }
    ~UpdateAvailableZelnikClient() override { QEL_TRACE(6, kCategory, "UpdateAvailableZelnikClient destroyed\n"); }

    bool SendUpdateAvailableRequest(const UpdateAvailableCompletion& inCompletion) {
        const Guid requestID = Guid::CreateUnique();
        AddCompletion(requestID, inCompletion); // first, since the answer may come before the send returns
        // The client goes along as a weak pointer, which is empty unless a shared_ptr owns the
        // client; Obtain sees to that with make_shared.
        const bool sent = qelzelniksupport::SendClientRequest(weak_from_this(), kRequestType, requestID, MakeRequest());
        if (!sent) {
            // No answer will come for an unsent query, so its completion is taken back and
            // destroyed here instead of staying in the map.
            TakeCompletion(requestID);
        }
        return sent;
    }

    void DropCompletions() {
        Completions dropped; // destroyed outside the lock
        // Declared after dropped, the lock is released before dropped is destroyed. Destroying a
        // completion destroys what it captured, which may call back into this client, and the
        // mutex is not recursive.
        const std::lock_guard lock(mMutex);
        dropped.swap(mCompletions);
    }

private:
    using Completions = std::map<Guid, UpdateAvailableCompletion>;

    void ReceiveResponse(const ImmutableString& inMessageType, const Guid& inRequestID,
                         const grammar::object& inResponse, const UTF8String& inZelnikError) override {
        QEL_TRACE(6, kCategory,
                  fmt::format("Received {} request ID {}\n", inMessageType.View(), inRequestID.AsUTF8String()));
        QEL_ASSERT(inZelnikError.empty());
        if (!inZelnikError.empty()) {
            return;
        }
        if (inMessageType != kResponseType) {
            QEL_ASSERT(false,
                       "UpdateAvailableZelnikClient received an unexpected message type: " + inMessageType.ToString());
            return;
        }
        const UpdateAvailableResponse response = ReadResponse(inResponse);
        // The completion leaves the map before it runs, so a second answer with the same ID finds
        // nothing, and the completion is free to send a new query or to terminate the client. An
        // empty or already dropped one is not called.
        if (const UpdateAvailableCompletion completion = TakeCompletion(inRequestID)) {
            completion(response.mUpdateAvailable, response.mVersion, response.mBuild);
        }
    }

    void AddCompletion(const Guid& inRequestID, UpdateAvailableCompletion inCompletion) {
        const std::lock_guard lock(mMutex);
        mCompletions.emplace(inRequestID, std::move(inCompletion));
    }

    UpdateAvailableCompletion TakeCompletion(const Guid& inRequestID) {
        const std::lock_guard lock(mMutex);
        const auto entry = mCompletions.extract(inRequestID);
        return entry ? std::move(entry.mapped()) : nullptr;
    }

    std::mutex mMutex; // Guards mCompletions.
    Completions mCompletions;
};

using ClientPtr = std::shared_ptr<UpdateAvailableZelnikClient>;

// The process's one client: made by the first query, and never again.
class ClientSlot {
public:
    ClientPtr Obtain() {
        // The flag stays set after termination, so Obtain then skips this block and returns null.
        // The block calls Exchange, which locks mMutex, so Obtain may lock it only afterwards.
        std::call_once(mCreated, [this] {
            Exchange(std::make_shared<UpdateAvailableZelnikClient>());
            threads::CallAtExit(TerminateUpdateAvailableZelnikClient);
        });
        const std::lock_guard lock(mMutex);
        return mClient;
    }

    ClientPtr Exchange(ClientPtr inClient) {
        const std::lock_guard lock(mMutex);
        return std::exchange(mClient, std::move(inClient));
    }

private:
    std::once_flag mCreated;
    std::mutex mMutex; // Guards mClient.
    ClientPtr mClient;
};

ClientSlot& GetClientSlot() {
    static qelcore::utility::Immortal<ClientSlot> sSlot;
    return *sSlot;
}

} // namespace

bool CheckUpdateAvailable(const UpdateAvailableCompletion& inCompletion) {
    const ClientPtr client = GetClientSlot().Obtain();
    return client && client->SendUpdateAvailableRequest(inCompletion);
}

// Before the first query the slot holds null and nothing is dropped. The once flag is untouched
// too, so a later query still creates the client.
void TerminateUpdateAvailableZelnikClient() {
    // A completion under way keeps the client alive; the other answers must not get through meanwhile.
    if (const ClientPtr client = GetClientSlot().Exchange(nullptr)) {
        client->DropCompletions();
    }
}

} // namespace qelappsupport::updateavailable

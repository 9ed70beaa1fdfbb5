#include <qelappsupport/pixmere/src/Transfers.h>

#include <qelappsupport/http/HTTPDownloadManager.h>
#include <qelappsupport/pixmere/src/Purchase.h>
#include <qelappsupport/pixmere/src/Requests.h>
#include <qelcore/utility/Immortal.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <utility>

namespace qelappsupport::pixmere {
namespace {

using qelcore::UTF16String;

constexpr std::uint32_t kChunksAtOnce = 5;
constexpr std::uint32_t kChunkSize = 5 * 1024 * 1024;

} // namespace

Transfers& Transfers::Instance() {
    static qelcore::utility::Immortal<Transfers> sTransfers;
    return *sTransfers;
}

void Transfers::Start(Kind inKind, const qelnet::URL& inURL, const UTF16String& inOutputPath, const Report& inReport) {
    StreamPtr stream;
    try {
        stream = Prepare(inKind, inURL, inOutputPath, inReport);
        stream->StartDownload();
        return;
    } catch (...) {
        AssertOnCaughtException(kPurchaseOperation);
    }
    // A prepared stream must do the reporting itself, since another thread may be cancelling it right now.
    if (stream) {
        stream->CancelDownload();
    } else {
        inReport(false);
    }
}

// All under the lock: a flush either finds the stream with its slot connected, or leaves it to the next manager.
Transfers::StreamPtr Transfers::Prepare(Kind inKind, const qelnet::URL& inURL, const UTF16String& inOutputPath,
                                        const Report& inReport) {
    const std::lock_guard lock(mMutex);
    if (!mManager) {
        mManager = boost::make_shared<http::HTTPDownloadManager>(kChunksAtOnce, kChunkSize);
    }
    StreamPtr stream = mManager->NewDownload(inURL, qelcore::filesupport::File(inOutputPath), {}, false);
    if (inKind == Kind::kAsset) {
        mActiveDownloads.try_emplace(inOutputPath, stream);
    }
    // After a pause it is a replacement that ends, while the register still holds the first stream.
    stream->mCompletedSignal.connect([this, first = boost::weak_ptr<http::HTTPDownloadStream>(stream), inOutputPath,
                                      inReport](const ManagerPtr&, const StreamPtr& inEnded) {
        Unregister(inOutputPath, first.lock());
        inReport(inEnded->Succeeded());
    });
    return stream;
}

void Transfers::Unregister(const UTF16String& inOutputPath, const StreamPtr& inStream) {
    const std::lock_guard lock(mMutex);
    const auto entry = mActiveDownloads.find(inOutputPath);
    if (entry != mActiveDownloads.end() && entry->second == inStream) {
        mActiveDownloads.erase(entry);
    }
}

void Transfers::Cancel(const UTF16String& inOutputPath) {
    std::unique_lock lock(mMutex);
    const auto entry = mActiveDownloads.extract(inOutputPath);
    lock.unlock();
    if (entry) {
        entry.mapped()->CancelDownload();
    }
}

void Transfers::Flush() {
    std::unique_lock lock(mMutex);
    const auto released = std::exchange(mActiveDownloads, {});
    if (mManager) {
        mManagersBeingFlushed.insert(std::exchange(mManager, nullptr));
    }
    // A flush that overlaps another has to wait for the other's transfers as well.
    const std::set<ManagerPtr> managers = mManagersBeingFlushed;
    lock.unlock();

    for (const ManagerPtr& manager : managers) {
        manager->FlushAllDownloads(http::PausedDownloads::kCancel);
        const std::lock_guard relock(mMutex);
        mManagersBeingFlushed.erase(manager);
    }
}

} // namespace qelappsupport::pixmere

// The client's file transfers: the download manager that they share, and the register of those that can be cancelled
// by their output path.
#pragma once

#include <qelcore/string/String.h>
#include <qelnet/URL.h>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace qelappsupport::http {
class HTTPDownloadManager;
class HTTPDownloadStream;
} // namespace qelappsupport::http

namespace qelappsupport::pixmere {

// Thread-safe. Streams are started and cancelled, and outcomes reported, outside the lock.
class Transfers {
public:
    // Only assets are registered.
    enum class Kind { kAsset, kMedia };
    using Report = std::function<void(bool inSucceeded)>;

    static Transfers& Instance();

    // Reports exactly once, also if the transfer cannot be set up.
    void Start(Kind inKind, const qelnet::URL& inURL, const qelcore::UTF16String& inOutputPath, const Report& inReport);

    void Cancel(const qelcore::UTF16String& inOutputPath);

    // Cancels what was started before this call, and waits for its reports.
    void Flush();

private:
    using ManagerPtr = boost::shared_ptr<http::HTTPDownloadManager>;
    using StreamPtr = boost::shared_ptr<http::HTTPDownloadStream>;

    // A stream that has not started, and that reports however it ends.
    StreamPtr Prepare(Kind inKind, const qelnet::URL& inURL, const qelcore::UTF16String& inOutputPath,
                      const Report& inReport);

    // Leaves alone the entry of another transfer to the same path.
    void Unregister(const qelcore::UTF16String& inOutputPath, const StreamPtr& inStream);

    std::mutex mMutex;   // Guards all below. It is taken before a manager's lock.
    ManagerPtr mManager; // Takes the new transfers; null before the first and after a flush.
    std::set<ManagerPtr> mManagersBeingFlushed;
    std::map<qelcore::UTF16String, StreamPtr> mActiveDownloads;
};

} // namespace qelappsupport::pixmere

#include <qelappsupport/analytics/src/transport/PendingUploads.h>

#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/string/Numbers.h>
#include <qelcore/utility/Immortal.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace qelappsupport::analytics {
namespace {

using qelcore::appstatemanager::AppState;

// Never destroyed.
class PendingUploads {
public:
    // The upload counts for as long as the result has an owner.
    std::shared_ptr<void> Add() {
        const std::lock_guard lock(mMutex);
        ++mCount;
        return {nullptr, [this](void*) { Remove(); }};
    }

private:
    void Remove() {
        const std::lock_guard lock(mMutex);
        if (--mCount == 0) {
            mAllEnded.notify_all();
        }
    }

    // The last state before the network stops. A fast exit never reaches it, and it is no part of the shutdown's time.
    void OnAppStateChanged(AppState inState) {
        if (inState == AppState::kWillTerminateInitializers) {
            const std::chrono::milliseconds limit{qelcore::string::ReadLeadingInteger(kQuitWaitMS.Get())};
            std::unique_lock lock(mMutex);
            mAllEnded.wait_for(lock, limit, [this] { return mCount == 0; });
        }
    }

    std::mutex mMutex; // Guards mCount.
    std::condition_variable mAllEnded;
    std::size_t mCount = 0;

    const qelcore::appstatemanager::AppStateListener mListener{
        [this](AppState inState) { OnAppStateChanged(inState); }};
};

} // namespace

qelnet::CompletionFunction TrackUpload() {
    static qelcore::utility::Immortal<PendingUploads> sUploads;
    return [pending = sUploads->Add()](const auto&...) {};
}

} // namespace qelappsupport::analytics

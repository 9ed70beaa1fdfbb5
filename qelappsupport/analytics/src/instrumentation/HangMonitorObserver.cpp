// Shows internal users, for a moment after each hang, how many hangs there have been, as a badge on the application's
// icon.

#include <qelappsupport/analytics/src/instrumentation/LauncherBadge.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/appstatemanager/StateListenerRegistrar.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/QueueOnlyOnce.h>
#include <qelcore/utility/Immortal.h>

#include <atomic>
#include <chrono>

namespace qelappsupport::analytics {
namespace {

namespace mirel = qelcore::debug::mirel;
namespace threads = qelcore::threads;
using qelcore::appstatemanager::AppState;
using qelcore::appstatemanager::StateListenerRegistrar;

constexpr std::chrono::milliseconds kReportDelay{250};
constexpr std::chrono::milliseconds kBadgeTime{2000};

// Never destroyed.
class HangMonitor {
public:
    void Start() { mTrailReceiver.Start(); }
    void Stop() { mTrailReceiver.Stop(); }

private:
    void CountHang(const mirel::Trail& inTrail) {
        if (inTrail.mCheckpoint.GetText(mirel::kCheckpointCategory) == qelcore::debug::kHangThreadCategory) {
            ++mHangCount;
            // A hang outside the event loop is counted but queues no report. The next report
            // includes it: after two such hangs, the first one within the loop shows 3.
            if (qelcore::appstatemanager::IsEventLoopRunning()) {
                mReportQueue->Queue();
            }
        }
    }

    void DoReportHangInDockIcon() {
        // Copied once, since the counter may rise on another thread while the badge is being set.
        // The badge and the later comparison must use the same number.
        const std::uint32_t shown = mHangCount;
        SetLauncherBadge(shown);
        // Each report has its own timer, and only the latest may remove the badge. If hang 4 comes
        // while 3 is shown, the timer for 3 finds a count of 4 and leaves the badge to the timer
        // for 4.
        const auto clearUnlessOvertaken = [this, shown] {
            if (mHangCount == shown) {
                SetLauncherBadge(std::nullopt);
            }
        };
        threads::AsyncCallFromMainThread(clearUnlessOvertaken, kBadgeTime);
    }

    std::atomic<std::uint32_t> mHangCount = 0;
    // Takes the report from the executor that counts hangs to the main thread.
    const std::shared_ptr<threads::QueueOnlyOnce> mReportQueue = threads::QueueOnlyOnce::Create(
        [this] { DoReportHangInDockIcon(); }, threads::GetRegisteredMainThread(), kReportDelay);
    // Declared last, so the counter and the queue that CountHang uses exist before the receiver
    // does.
    qelcore::async::ReceiverWithFunctionOnExecutor<mirel::Trail> mTrailReceiver{
        mirel::GetTrailChannel(), std::bind_front(&HangMonitor::CountHang, this), threads::CreateGreedySubExecutor()};
};

// A host that never names its user is an ordinary one, and no reason for an assertion.
bool IsInternalUser() {
    // The order matters: the entitlement is asked for only once it is known to have been set.
    return feature::HasEntitlementBeenSet() && feature::IsEntitlementSetToInternalFeaturesAllowed();
}

void OnAppStateChanged(AppState inState) {
    static qelcore::utility::Immortal<HangMonitor> sMonitor;
    // The user is checked only at this state change, so an entitlement set later does not by
    // itself start the monitor.
    if (inState == AppState::kAppRunning && IsInternalUser()) {
        sMonitor->Start();
    } else if (inState == AppState::kWillTerminate) {
        sMonitor->Stop();
    }
}

const StateListenerRegistrar sRegistrar("qelappsupport::analytics::hangmonitorobserver", OnAppStateChanged);

} // namespace
} // namespace qelappsupport::analytics

// Docks and task bars take the badge from the LauncherEntry signal on the session bus.

#include <qelappsupport/analytics/src/instrumentation/LauncherBadge.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>
#include <sdbus-c++/sdbus-c++.h>

namespace qelappsupport::analytics {
namespace {

std::string GetApplicationURI() {
    const std::string id = qelcore::config::kDesktopID.Get();
    return fmt::format("application://{}.desktop", id.empty() ? qelcore::config::kClientName.Get() : id);
}

class Launcher {
public:
    void SetBadge(std::optional<std::uint32_t> inCount) {
        mExecutor->Post([this, inCount] {
            try {
                Send(inCount);
            } catch (const sdbus::Error& error) {
                QEL_TRACE(3, "LauncherBadge", fmt::format("{}\n", error.what()));
                mConnection.reset();
            }
        });
    }

private:
    void Send(std::optional<std::uint32_t> inCount) {
        if (!mConnection) {
            mConnection = sdbus::createSessionBusConnection();
        }
        const std::map<std::string, sdbus::Variant> properties{
            {"count", std::int64_t{inCount.value_or(0)}},
            {"count-visible", inCount.has_value()},
        };
        sdbus::createObject(*mConnection, "/qelappsupport/LauncherEntry")
            ->emitSignal("Update")
            .onInterface("com.canonical.Unity.LauncherEntry")
            .withArguments(GetApplicationURI(), properties);
        while (mConnection->processPendingRequest()) {
            // No loop serves this connection, so what it has received is discarded here.
        }
    }

    const qelcore::threads::AsyncExecutorPtr mExecutor = CreateSubExecutor(qelcore::threads::GetIOBoundExecutor());

    // Used only on mExecutor. Kept open, since a launcher drops the badge of a sender that has left the bus.
    std::unique_ptr<sdbus::IConnection> mConnection;
};

} // namespace

void SetLauncherBadge(std::optional<std::uint32_t> inCount) {
    static qelcore::utility::Immortal<Launcher> sLauncher;
    sLauncher->SetBadge(inCount);
}

} // namespace qelappsupport::analytics

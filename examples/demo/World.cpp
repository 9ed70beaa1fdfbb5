#include <examples/demo/World.h>

#include <examples/demo/Narrator.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelappsupport/puv/PUVService.h>
#include <qelcore/debug/DebugDatabase.h>
#include <tests/support/RangedFile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>

namespace demo {
namespace {

// Four of the media client's chunks.
constexpr std::size_t kClipSize = 20 << 20;

// Too short for the library's cache, which would answer a renewal with the rejected token while 31 minutes of it
// remain.
constexpr std::chrono::minutes kTokenLifetime{15};

} // namespace

World::World()
    : mClip(qeltest::RandomBytes(kClipSize)),
      mIdentity(kTokenLifetime),
      mMedia({{101, "Harbour at dawn", mClip}, {102, "Harbour in fog", "fog"}, {103, "Mountain pass", "pass"}}) {
    // A loopback server may write to a connection that the client has dropped.
    std::signal(SIGPIPE, SIG_IGN);

    const auto isAuthorized = std::bind_front(&qeltest::IdentityService::IsAuthorized, &mIdentity);
    mPush.AcceptIf(isAuthorized);
    mMedia.AcceptIf(isAuthorized);
    qelappsupport::puv::kProductionHost.Set(mPush.Server().Host());

    // An installed application has its dictionaries beside it.
    qelappsupport::analytics::kDictionaryFolder.Set(qeltest::SourcePath("examples/demo/zrm_dictionaries").native());

    // The services share this machine, however busy it is.
    qelcore::debug::DebugDatabase::Instance().SetEntry("Graphics.PixmereQueryTimeout", "-1");
}

qeltest::IngestedEvent World::AwaitEvent(std::string_view inPathStart) const {
    Await("the event arrives", [&] { return !mIngestion.Events(inPathStart).empty(); });
    return mIngestion.Events(inPathStart).front();
}

void World::StallHalfway() {
    mMedia.FileServer().Hold([](const qeltest::HttpRequest& inRequest) {
        const auto range = qeltest::GetRange(inRequest);
        return range && range->mFirst >= kClipSize / 2;
    });
}

std::size_t World::CountFetchesOfFirstHalf() {
    return std::ranges::count_if(mMedia.FileServer().Requests(), [](const qeltest::HttpRequest& inRequest) {
        const auto range = qeltest::GetRange(inRequest);
        return range && range->mFirst < kClipSize / 2 && range->mLast >= kClipSize / 2 - 1;
    });
}

} // namespace demo

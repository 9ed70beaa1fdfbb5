// Everything around the editor: an empty home folder, and the services that would be on the internet, here on loopback
// over TLS. Each service fills the settings that name its host. A real application needs none of this.
#pragma once

#include <tests/support/Files.h>
#include <tests/support/IdentityService.h>
#include <tests/support/MediaService.h>
#include <tests/support/PushService.h>
#include <tests/support/analytics/IngestionService.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace demo {

// Make it before any thread starts.
struct World {
    World();

    // The first event to reach the ingestion service whose path begins with the text. Throws if none does.
    qeltest::IngestedEvent AwaitEvent(std::string_view inPathStart) const;

    // From now on the file server sends only the first half of the clip, until it is released.
    void StallHalfway();

    // How often the file server was asked for the last byte of that half.
    std::size_t CountFetchesOfFirstHalf();

    const qeltest::IsolatedHome mHome;
    const std::string mClip; // The bytes of "Harbour at dawn".
    qeltest::IdentityService mIdentity;
    qeltest::IngestionService mIngestion;
    qeltest::PushService mPush;
    qeltest::MediaService mMedia;
};

} // namespace demo

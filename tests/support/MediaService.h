// The Pixmere media service on loopback. Server() answers searches, tells licence terms, sells licences and redirects
// the download of a licensed asset; FileServer(), another origin that wants no token, serves the files in ranges.
//
//     MediaService media({{.mID = 123, .mTitle = "Harbour at dawn", .mContent = RandomBytes(1 << 20)}});
//
// A request to Server() without an API key is answered with 400.
#pragma once

#include <tests/support/TokenProtectedService.h>

#include <string>
#include <vector>

namespace qeltest {

// Thread-safe. Making one points the client's two host settings of that environment at it.
class MediaService : public TokenProtectedService {
public:
    enum class Environment { kProduction, kStage };

    // A search finds the assets whose title contains its words as one phrase; without words, all.
    struct Asset {
        int mID = 0;
        std::string mTitle;
        std::string mContent;
    };

    explicit MediaService(std::vector<Asset> inAssets, Environment inEnvironment = Environment::kProduction);

    // The settings that were filled, for a child process.
    const HttpFields& Settings() const { return mSettings; }

    // Where the download of the asset is redirected to.
    std::string FileUrl(int inID) const;

    LoopbackServer& FileServer() { return mFileServer; }

private:
    class Shop;

    LoopbackServer mFileServer;
    HttpFields mSettings;
};

} // namespace qeltest

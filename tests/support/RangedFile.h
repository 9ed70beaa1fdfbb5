// A file for a LoopbackServer to serve in ranges:
//
//     server.On("GET", "/movie", RangedFile{RandomBytes(1 << 20)});
#pragma once

#include <tests/support/LoopbackServer.h>

#include <cstddef>
#include <optional>
#include <string>

namespace qeltest {

// The same for the same seed, and without a period that could hide a misplaced chunk.
std::string RandomBytes(std::size_t inSize, unsigned inSeed = 1);

struct ByteRange {
    std::size_t mFirst = 0;
    std::size_t mLast = 0;
};

// Nothing unless the request asks for one closed range.
std::optional<ByteRange> GetRange(const HttpRequest& inRequest);

// False for a download's probe, which asks for the first byte alone.
inline bool IsChunk(const HttpRequest& inRequest) {
    return inRequest.Header("Range") != "bytes=0-0";
}

struct RangedFile {
    std::string mContent;
    std::string mETag = R"("1")";

    // 206 to a request for one closed range, and 200 with the whole file to any other.
    HttpReply operator()(const HttpRequest& inRequest) const;
};

} // namespace qeltest

/*
 * Serves in-memory content with support for byte ranges, and makes repeatable random content to
 * fill it.
 */
#include <tests/support/RangedFile.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace qeltest {

std::string RandomBytes(std::size_t inSize, unsigned inSeed) {
    std::string bytes(inSize, '\0');
    // The standard fixes this generator's sequence, so the same seed gives the same bytes
    // everywhere.
    std::ranges::generate(bytes,
                          [random = std::minstd_rand(inSeed)]() mutable { return static_cast<char>(random() >> 8); });
    return bytes;
}

// Needs both ends: "bytes=500-" yields nullopt, and the whole file is sent.
std::optional<ByteRange> GetRange(const HttpRequest& inRequest) {
    ByteRange range;
    const std::string text = inRequest.Header("Range").value_or("");
    return std::sscanf(text.c_str(), "bytes=%zu-%zu", &range.mFirst, &range.mLast) == 2 ? std::optional(range)
                                                                                        : std::nullopt;
}

HttpReply RangedFile::operator()(const HttpRequest& inRequest) const {
    const auto range = GetRange(inRequest);
    if (!range || range->mFirst >= mContent.size()) {
        // Also takes empty content, for which size() - 1 below would wrap around.
        return {200, mContent, {{"ETag", mETag}}};
    }
    const std::size_t first = range->mFirst;
    // For 1000 bytes of content, "bytes=900-1999" is cut to 900-999, which is 100 bytes.
    const std::size_t last = std::min(range->mLast, mContent.size() - 1);
    return {206,
            mContent.substr(first, last - first + 1),
            {{"Content-Range", fmt::format("bytes {}-{}/{}", first, last, mContent.size())}, {"ETag", mETag}}};
}

} // namespace qeltest

#include <tests/support/RangedFile.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace qeltest {

std::string RandomBytes(std::size_t inSize, unsigned inSeed) {
    std::string bytes(inSize, '\0');
    std::ranges::generate(bytes,
                          [random = std::minstd_rand(inSeed)]() mutable { return static_cast<char>(random() >> 8); });
    return bytes;
}

HttpReply RangedFile::operator()(const HttpRequest& inRequest) const {
    std::size_t first = 0;
    std::size_t last = 0;
    const std::string range = inRequest.Header("Range").value_or("");
    if (std::sscanf(range.c_str(), "bytes=%zu-%zu", &first, &last) != 2 || first >= mContent.size()) {
        return {200, mContent, {{"ETag", mETag}}};
    }
    last = std::min(last, mContent.size() - 1);
    return {206,
            mContent.substr(first, last - first + 1),
            {{"Content-Range", fmt::format("bytes {}-{}/{}", first, last, mContent.size())}, {"ETag", mETag}}};
}

} // namespace qeltest

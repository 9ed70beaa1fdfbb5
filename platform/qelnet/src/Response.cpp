#include <qelnet/Response.h>

#include <iterator>
#include <utility>

namespace qelnet {
namespace {

constexpr std::size_t kShortenedSize = 1024;

bool ContinuesCharacter(char inByte) {
    return (inByte & 0xC0) == 0x80;
}

} // namespace

Response::Response(int inStatusCode, Headers inHeaders, Payload inPayload, Error inError,
                   std::chrono::milliseconds inDuration)
    : mStatusCode(inStatusCode),
      mHeaders(std::move(inHeaders)),
      mPayload(std::move(inPayload)),
      mError(inError),
      mDuration(inDuration) {}

bool Response::IsNetworkConnectivityError(const ResponsePtr& inResponse) {
    return inResponse && (inResponse->mError == Error::kUnreachable || inResponse->mError == Error::kConnectionLost);
}

qelcore::ImmutableString Response::GetHeader(const HeaderKey& inName) const {
    const auto [first, last] = mHeaders.equal_range(inName);
    return first == last ? qelcore::ImmutableString() : std::prev(last)->second;
}

qelcore::UTF8String Response::GetPayloadAsUTF8String() const {
    return qelcore::UTF8String(GetBytes(mPayload));
}

qelcore::UTF8String Response::GetShortenedPayloadAsUTF8String() const {
    const std::string_view body = GetBytes(mPayload);
    if (body.size() <= kShortenedSize) {
        return qelcore::UTF8String(body);
    }
    std::size_t end = kShortenedSize;
    while (end > 0 && ContinuesCharacter(body[end])) {
        --end;
    }
    return qelcore::UTF8String(body.substr(0, end)) + "...";
}

} // namespace qelnet

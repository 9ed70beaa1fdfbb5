#include <qelnet/Redirect.h>

#include <qelnet/src/HeaderRules.h>
#include <qelnet/src/WireURL.h>

#include <utility>

namespace qelnet {
namespace {

bool BecomesGet(int inStatus, Method inMethod) {
    return (inStatus == 303 && inMethod != Method::kHead) ||
           ((inStatus == 301 || inStatus == 302) && inMethod == Method::kPost);
}

} // namespace

std::optional<URL> GetRedirectTarget(const URL& inURL, const Headers& inAnswerHeaders) {
    const auto [first, last] = inAnswerHeaders.equal_range(kHEADER_LOCATION);
    if (first == last || std::prev(last)->second.empty()) {
        return std::nullopt;
    }
    const std::optional<URL> location = ResolveURL(inURL, std::prev(last)->second);
    return location ? ToWireURL(*location) : std::nullopt;
}

std::variant<Request, RedirectRefusal> FollowRedirect(const RedirectRule& inRule, int inFollowed,
                                                      const Request& inRequest, int inStatus,
                                                      const Headers& inAnswerHeaders) {
    if (inFollowed >= inRule.mMostRedirects) {
        return RedirectRefusal::kTooMany;
    }
    std::optional<URL> target = GetRedirectTarget(inRequest.mURL, inAnswerHeaders);
    if (!target) {
        return RedirectRefusal::kNotHTTP;
    }

    Request next = inRequest;
    const bool leavesOrigin = !IsSameOrigin(inRequest.mURL, *target);
    const bool becomesGet = BecomesGet(inStatus, inRequest.mMethod);
    std::erase_if(next.mHeaders, [&](const auto& inHeader) {
        return inRule.mHeaders == RedirectHeaders::kNone || (leavesOrigin && !MayLeaveOrigin(inHeader.first)) ||
               (becomesGet && ToCanonicalName(inHeader.first).View().starts_with("CONTENT-"));
    });
    if (becomesGet) {
        next.mMethod = Method::kGet;
        next.mBody = {};
    }
    next.mURL = std::move(*target);
    return next;
}

} // namespace qelnet

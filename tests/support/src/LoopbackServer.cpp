#include <tests/support/LoopbackServer.h>

#include <qelcore/config/Settings.h>
#include <tests/support/CertificateAuthority.h>
#include <tests/support/src/HttpListener.h>

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

namespace qeltest {
namespace {

using Security = LoopbackServer::Security;

// A certificate from the shared authority fits the file that the server's constructor puts in the
// settings. One from a fresh CertificateAuthority does not, and the third kind has the right
// authority but names another host.
std::optional<CertificateAuthority::Credentials> MakeCredentials(Security inSecurity) {
    switch (inSecurity) {
    case Security::kTrusted:
        return CertificateAuthority::Get().Issue();
    case Security::kUnknownAuthority:
        return CertificateAuthority().Issue();
    case Security::kWrongName:
        return CertificateAuthority::Get().Issue("DNS:elsewhere.invalid");
    case Security::kPlainHttp:
        break;
    }
    return std::nullopt;
}

bool Matches(std::string_view inPattern, std::string_view inText) {
    return inPattern.ends_with('*') ? inText.starts_with(inPattern.substr(0, inPattern.size() - 1))
                                    : inText == inPattern;
}

} // namespace

std::optional<std::string> HttpRequest::Header(std::string_view inName) const {
    const std::vector<std::string> values = HeaderValues(inName);
    return values.empty() ? std::nullopt : std::optional(values.front());
}

std::vector<std::string> HttpRequest::HeaderValues(std::string_view inName) const {
    // Takes unsigned char because std::tolower is undefined for the negative values that a plain
    // char may hold.
    const auto lower = [](unsigned char inLetter) { return std::tolower(inLetter); };
    std::vector<std::string> values;
    for (const auto& [name, value] : mHeaders) {
        if (std::ranges::equal(name, inName, {}, lower, lower)) {
            values.push_back(value);
        }
    }
    return values;
}

HttpReply HttpReply::Json(std::string inBody, int inStatus) {
    return {inStatus, std::move(inBody), {{"Content-Type", "application/json"}}};
}

HttpReply HttpReply::Redirect(std::string inLocation, int inStatus) {
    return {inStatus, "", {{"Location", std::move(inLocation)}}};
}

// The reason goes into the JSON as it is, so it must hold no quotes, backslashes or control
// characters.
HttpReply HttpReply::Refusal(std::string_view inReason, int inStatus) {
    return Json(R"({"error":")" + std::string(inReason) + R"("})", inStatus);
}

HttpReply HttpReply::HangUp() {
    return {0};
}

HttpReply HttpReply::Endless(std::size_t inUpTo, std::function<void(std::size_t inSent)> inOnSent, int inStatus) {
    return {.mStatus = inStatus, .mEndlessUpTo = inUpTo, .mOnEndlessSent = std::move(inOnSent)};
}

struct LoopbackServer::Implementation {
    struct Route {
        std::string mMethod;
        std::string mPath;
        // Shared, so that Answer can run the handler without the lock while On grows mRoutes and
        // moves its elements.
        std::shared_ptr<const Handler> mHandler;
    };

    explicit Implementation(const Options& inOptions)
        : mOptions(inOptions),
          mListener(HttpListener::Create(MakeCredentials(inOptions.mSecurity),
                                         std::bind_front(&Implementation::Answer, this))) {}

    HttpReply Answer(const HttpRequest& inRequest) {
        const std::shared_ptr<const Handler> handler = Admit(inRequest);
        HttpReply reply;
        try {
            reply = (*handler)(inRequest);
        } catch (const std::exception& error) {
            // A throwing handler still yields a reply, with the exception's text as its body, and
            // mActive still goes down below.
            reply = {500, error.what()};
        }
        const std::lock_guard lock(mMutex);
        --mActive;
        return reply;
    }

    // Records the request, holds it for as long as the test wants, and picks its handler.
    std::shared_ptr<const Handler> Admit(const HttpRequest& inRequest) {
        std::unique_lock lock(mMutex);
        ++mCount;
        mPeak = std::max(mPeak, ++mActive);
        if (mOptions.mRecord) {
            mRequests.push_back(inRequest);
        }
        // The filter runs with mMutex held, so it must not call server methods that lock it again.
        // Once Stop has set mStopped, nothing more is parked.
        if (mHold && !mStopped && mHold(inRequest)) {
            // The address identifies the request and stays valid, since Admit does not return
            // while it is in the list.
            mHeld.push_back(&inRequest);
        }
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return std::ranges::count(mHeld, &inRequest) == 0; });

        // Chosen after the wait, so a route added while the request was parked applies to it; Stop
        // relies on that. The search always finds something, because the constructor adds a route
        // for everything before any other.
        return std::find_if(mRoutes.rbegin(), mRoutes.rend(),
                            [&](const Route& inRoute) {
                                return Matches(inRoute.mMethod, inRequest.mMethod) &&
                                       Matches(inRoute.mPath, inRequest.mPath);
                            })
            ->mHandler;
    }

    const Options mOptions;

    std::mutex mMutex; // Guards everything down to mListener.
    std::condition_variable mChanged;
    std::vector<Route> mRoutes; // The first matches everything.
    std::vector<HttpRequest> mRequests;
    Filter mHold;
    std::vector<const HttpRequest*> mHeld;
    std::size_t mCount = 0;
    std::size_t mActive = 0;
    std::size_t mPeak = 0;
    bool mStopped = false;

    // Last, so that it is built after and destroyed before the state that Answer uses.
    const std::unique_ptr<HttpListener> mListener;
};

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}

LoopbackServer::LoopbackServer(const Options& inOptions)
    : mImplementation(std::make_unique<Implementation>(inOptions)) {
    qelcore::config::Settings::Set("net.ca_file", CertificateAuthority::Get().File().string());
    On("*", "*", HttpReply{404});
    if (inOptions.mStart) {
        Start();
    }
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

void LoopbackServer::Start() {
    mImplementation->mListener->Start();
}

void LoopbackServer::Stop() {
    // Added before the release, so that parked requests find this newest route when they wake. On
    // locks the mutex itself, hence its place outside the block below.
    On("*", "*", HttpReply::HangUp());
    {
        const std::lock_guard lock(mImplementation->mMutex);
        mImplementation->mStopped = true;
    }
    Release();
    // Called without the mutex, which requests still in Answer need in order to finish.
    mImplementation->mListener->Stop();
}

int LoopbackServer::Port() const {
    return mImplementation->mListener->Port();
}

std::string LoopbackServer::Host() const {
    return fmt::format("127.0.0.1:{}", Port());
}

std::string LoopbackServer::Url(std::string_view inTarget) const {
    const bool isPlain = mImplementation->mOptions.mSecurity == Security::kPlainHttp;
    return fmt::format("{}://{}{}", isPlain ? "http" : "https", Host(), inTarget);
}

void LoopbackServer::On(std::string inMethod, std::string inPath, Handler inHandler) {
    const std::lock_guard lock(mImplementation->mMutex);
    mImplementation->mRoutes.push_back(
        {std::move(inMethod), std::move(inPath), std::make_shared<const Handler>(std::move(inHandler))});
}

void LoopbackServer::On(std::string inMethod, std::string inPath, HttpReply inReply) {
    On(std::move(inMethod), std::move(inPath), [reply = std::move(inReply)](const HttpRequest&) { return reply; });
}

std::vector<HttpRequest> LoopbackServer::Requests() const {
    const std::lock_guard lock(mImplementation->mMutex);
    return mImplementation->mRequests;
}

std::size_t LoopbackServer::RequestCount() const {
    const std::lock_guard lock(mImplementation->mMutex);
    return mImplementation->mCount;
}

bool LoopbackServer::WaitForRequests(std::size_t inCount, std::chrono::milliseconds inTimeout) const {
    std::unique_lock lock(mImplementation->mMutex);
    // mCount never goes down, so inCount is a total since construction, including requests that
    // went unrecorded.
    return mImplementation->mChanged.wait_for(lock, inTimeout, [&] { return mImplementation->mCount >= inCount; });
}

void LoopbackServer::Hold(Filter inFilter) {
    const std::lock_guard lock(mImplementation->mMutex);
    // An empty filter means every request. Requests already parked stay so until they are
    // released.
    mImplementation->mHold = inFilter ? std::move(inFilter) : [](const HttpRequest&) { return true; };
}

bool LoopbackServer::WaitForHeld(std::size_t inCount, std::chrono::milliseconds inTimeout) const {
    std::unique_lock lock(mImplementation->mMutex);
    return mImplementation->mChanged.wait_for(lock, inTimeout,
                                              [&] { return mImplementation->mHeld.size() >= inCount; });
}

bool LoopbackServer::ReleaseOne(const Filter& inFilter) {
    const std::lock_guard lock(mImplementation->mMutex);
    auto& held = mImplementation->mHeld;
    // mHeld is in order of arrival, so the oldest match goes. Erasing its address is what lets
    // Admit go on.
    const auto found =
        std::ranges::find_if(held, [&](const HttpRequest* inRequest) { return !inFilter || inFilter(*inRequest); });
    if (found == held.end()) {
        return false;
    }
    held.erase(found);
    mImplementation->mChanged.notify_all();
    return true;
}

void LoopbackServer::Release() {
    const std::lock_guard lock(mImplementation->mMutex);
    mImplementation->mHold = nullptr;
    mImplementation->mHeld.clear();
    mImplementation->mChanged.notify_all();
}

// Parked requests count as active, so holding three at once gives a peak of at least 3.
std::size_t LoopbackServer::PeakConcurrency() const {
    const std::lock_guard lock(mImplementation->mMutex);
    return mImplementation->mPeak;
}

} // namespace qeltest

// A scriptable HTTP server on 127.0.0.1, over real TLS, on which tests and the demo build their services.
//
//     LoopbackServer server;
//     server.On("GET", "/profile", HttpReply::Json(R"({"name":"Ada"})"));
//     server.On("POST", "/items/*", [](const HttpRequest& inRequest) { return HttpReply{201, inRequest.mBody}; });
//     ... request server.Url("/profile") ...
//     server.WaitForRequests(1);
//
// It adds nothing to a reply but the framing: no ranges, no compression.
#pragma once

#include <tests/support/Patience.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qeltest {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string mMethod;
    std::string mTarget; // The path and the query as they were sent.
    std::string mPath;   // Decoded.
    HttpFields mHeaders; // As they were sent, in order.
    std::string mBody;
    int mClientPort = 0; // Tells connections apart.

    // Names are compared without regard to case. Header gives the first value.
    std::optional<std::string> Header(std::string_view inName) const;
    std::vector<std::string> HeaderValues(std::string_view inName) const;

    // The first value of a query parameter, decoded.
    std::optional<std::string> Query(std::string_view inName) const;
};

struct HttpReply {
    int mStatus = 200;
    std::string mBody{};
    HttpFields mHeaders{};

    // If set, the whole body is announced but the connection closes after this many of its bytes.
    std::optional<std::size_t> mCutAfter{};

    // If set, mBody is not sent but a chunked body that never ends: noise goes out until the client hangs up, or until
    // this many bytes have, when the server hangs up itself.
    std::optional<std::size_t> mEndlessUpTo{};

    // Hears, once that body has ended, how many of its bytes went out. Runs on the connection's thread.
    std::function<void(std::size_t inSent)> mOnEndlessSent{};

    // If set, the head goes out at once and the body at about this many bytes a second, until the client hangs up.
    std::optional<std::size_t> mBytesPerSecond{};

    // So many bytes of that body go out at once before the rest goes at that pace.
    std::size_t mBytesAtOnce = 0;

    // If set, sent in place of mBody, and then the connection closes. No request copies it, so the server's memory
    // does not grow with the requests that it answers at once, as a test of a client's memory wants.
    std::shared_ptr<const std::string> mSharedBody{};

    static HttpReply Json(std::string inBody, int inStatus = 200);
    static HttpReply Redirect(std::string inLocation, int inStatus = 302);

    // {"error":"<reason>"}
    static HttpReply Refusal(std::string_view inReason, int inStatus = 400);

    // Closes the connection without an answer.
    static HttpReply HangUp();

    // An answer whose body never ends; see mEndlessUpTo.
    static HttpReply Endless(std::size_t inUpTo, std::function<void(std::size_t inSent)> inOnSent = {},
                             int inStatus = 200);
};

// Thread-safe. Making one points the setting "net.ca_file" at CertificateAuthority::Get().File(); a child process
// needs that in its own settings.
class LoopbackServer {
public:
    enum class Security { kTrusted, kUnknownAuthority, kWrongName, kPlainHttp };

    struct Options {
        Security mSecurity = Security::kTrusted;
        bool mStart = true;  // Off: the port is reserved, and refuses connections until Start.
        bool mRecord = true; // Off: requests are counted but not kept, as a benchmark wants.
    };

    // Runs on the connection's own thread, outside the server's lock, so it may block; it must return for Stop to.
    // An exception becomes a 500.
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    using Filter = std::function<bool(const HttpRequest&)>;

    LoopbackServer();
    explicit LoopbackServer(const Options& inOptions);
    ~LoopbackServer();

    void Start();

    // Closes the port and every connection for good, held ones unanswered, and waits for running handlers.
    void Stop();

    int Port() const;
    std::string Host() const;                              // "127.0.0.1:port", as a host setting wants it.
    std::string Url(std::string_view inTarget = "") const; // "https://127.0.0.1:port" and the target.

    // Routes requests. A method or path that ends in "*" matches as a prefix. The latest matching route wins; without
    // one the answer is 404.
    void On(std::string inMethod, std::string inPath, Handler inHandler);
    void On(std::string inMethod, std::string inPath, HttpReply inReply);

    // The requests so far, in order of arrival. A request counts before it is held or handled.
    std::vector<HttpRequest> Requests() const;
    std::size_t RequestCount() const;

    // False if fewer than inCount have arrived in time.
    bool WaitForRequests(std::size_t inCount, std::chrono::milliseconds inTimeout = kPatience) const;

    // From now on, requests wait before their handler runs: all, or those that the filter picks. The filter runs under
    // the server's lock.
    void Hold(Filter inFilter = {});

    // False if fewer than inCount are waiting at once in time.
    bool WaitForHeld(std::size_t inCount, std::chrono::milliseconds inTimeout = kPatience) const;

    // Lets the oldest waiting request go on, or the oldest that the filter picks. False if there is none.
    bool ReleaseOne(const Filter& inFilter = {});

    // Lets all go on, and holds no more.
    void Release();

    // The most requests that were ever held or being handled at once.
    std::size_t PeakConcurrency() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> mImplementation;
};

} // namespace qeltest

// cpp-httplib parses the requests and frames the replies. The connections are ours, because its own loop cannot start
// late, stop at once, or hang up in the middle of a reply.
#include <tests/support/src/HttpListener.h>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qeltest {
namespace {

using TlsContext = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

void Check(bool inSucceeded, const char* inWhat) {
    if (!inSucceeded) {
        throw std::runtime_error(std::string("the loopback server cannot ") + inWhat);
    }
}

// Object is deduced from the free function. Text that cannot be parsed gives a null pointer, so
// the caller has to check the result or pass it to something that does.
template <typename Object, typename Reader>
auto FromPem(const std::string& inPem, Reader inRead, void (*inFree)(Object*)) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new_mem_buf(inPem.c_str(), -1), BIO_free);
    return std::unique_ptr<Object, decltype(inFree)>(inRead(memory.get(), nullptr, nullptr, nullptr), inFree);
}

TlsContext MakeTlsContext(const CertificateAuthority::Credentials& inCredentials) {
    TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    const auto certificate = FromPem(inCredentials.mCertificate, PEM_read_bio_X509, X509_free);
    const auto key = FromPem(inCredentials.mPrivateKey, PEM_read_bio_PrivateKey, EVP_PKEY_free);
    // The context takes its own references, so the local certificate and key can be freed on
    // return. With the certificate in place first, OpenSSL refuses a key that does not match it.
    Check(context && SSL_CTX_use_certificate(context.get(), certificate.get()) &&
              SSL_CTX_use_PrivateKey(context.get(), key.get()),
          "set up TLS");
    return context;
}

// One connection. It keeps the head of the current request verbatim, and collects the reply for a single write.
class Connection final : public httplib::Stream {
public:
    Connection(int inSocket, int inClientPort, SSL_CTX* inTls)
        : mSocket(inSocket), mClientPort(inClientPort), mTls(inTls ? SSL_new(inTls) : nullptr, SSL_free) {}

    // A plain connection has nothing to negotiate and succeeds at once.
    bool Handshake() { return !mTls || (SSL_set_fd(mTls.get(), mSocket) && SSL_accept(mTls.get()) == 1); }

    // The library drops empty header values, decodes the others and sorts them; tests want what was sent.
    HttpFields Headers() const {
        HttpFields headers;
        std::string_view rest = mHead;
        // Each step drops one line, the request line first, and the blank line ends the loop. "GET
        // / HTTP/1.1\r\nA: b\r\n\r\n" becomes "A: b\r\n\r\n", which yields a header, and then
        // "\r\n", which stops. mHead must hold a complete head, or the blank line is never found.
        while (!(rest = rest.substr(rest.find(kLineEnd) + kLineEnd.size())).starts_with(kLineEnd)) {
            const std::string_view line = rest.substr(0, rest.find(kLineEnd));
            // Both positions are clamped to the line's length. "A: b" gives colon 1 and value 3;
            // "A:" gives an empty value, and a line without a colon becomes a name with an empty
            // value.
            const std::size_t colon = std::min(line.find(':'), line.size());
            const std::size_t value = std::min(line.find_first_not_of(' ', colon + 1), line.size());
            headers.emplace_back(line.substr(0, colon), line.substr(value));
        }
        return headers;
    }

    void CloseAfter(std::size_t inBodyBytes) { mCutAfter = inBodyBytes; }
    void Drip(std::size_t inBytesPerSecond, std::size_t inBytesAtOnce) {
        mBytesPerSecond = inBytesPerSecond;
        mBytesAtOnce = inBytesAtOnce;
    }

    // In place of the collected reply, Flush sends this head and then chunks of noise, and ends the connection.
    void SendEndless(std::string inHead, std::size_t inUpTo, std::function<void(std::size_t)> inOnSent) {
        mEndless = {std::move(inHead), inUpTo, std::move(inOnSent)};
    }

    // In place of the collected reply, Flush sends this head and body, and ends the connection.
    void SendShared(std::string inHead, std::shared_ptr<const std::string> inBody) {
        mShared = {std::move(inHead), std::move(inBody)};
    }

    // Sends the collected reply. False if the connection is at its end.
    bool Flush() {
        // Endless and shared replies bypass mReply. Whatever the library collected there is never
        // sent, because false ends the conversation.
        if (mEndless) {
            FlushEndless();
            return false;
        }
        if (mShared) {
            if (Write(mShared->first)) {
                // Goes through WriteBody, so a shared body can drip as well.
                WriteBody(*mShared->second);
            }
            return false;
        }
        std::string_view rest = mReply;
        if (mCutAfter) {
            // The cut counts body bytes only: with a head of 100 bytes and a cut after 5, 105
            // bytes go out. The head still announces the whole body, so the client can tell that
            // the rest is missing. A cut beyond the end sends everything, yet still closes the
            // connection.
            rest = rest.substr(0, rest.find(kHeadEnd) + kHeadEnd.size() + *mCutAfter);
        }
        const std::size_t bodyAt = std::min(rest.find(kHeadEnd) + kHeadEnd.size(), rest.size());
        // The head goes out at once; only the body may drip.
        if (!Write(rest.substr(0, bodyAt)) || !WriteBody(rest.substr(bodyAt))) {
            return false;
        }
        // Both must be empty before the next request on this connection. A finished mHead would
        // keep read from recording the new head, and the old reply would be sent again.
        mHead.clear();
        mReply.clear();
        return !mCutAfter;
    }

    ssize_t read(char* outBytes, std::size_t inSize) override {
        // Receives only when the last batch is used up. mUnread is a view into mInput, so an
        // earlier receive would overwrite bytes not yet handed out.
        if (mUnread.empty()) {
            const ssize_t received = mTls ? SSL_read(mTls.get(), mInput.data(), static_cast<int>(mInput.size()))
                                          : recv(mSocket, mInput.data(), mInput.size(), 0);
            // The end of the stream and an error look the same to the library, and either one ends
            // the conversation.
            if (received <= 0) {
                return -1;
            }
            mUnread = {mInput.data(), static_cast<std::size_t>(received)};
        }
        const std::size_t size = mUnread.copy(outBytes, inSize);
        mUnread.remove_prefix(size);
        // Records until the blank line and leaves the body out. This relies on the library not
        // asking for bytes beyond the head while it reads the head.
        if (!mHead.ends_with(kHeadEnd)) {
            mHead.append(outBytes, size);
        }
        return static_cast<ssize_t>(size);
    }

    // Nothing reaches the socket here. Flush needs the finished reply to find where the body
    // starts, and to cut or slow it.
    ssize_t write(const char* inBytes, std::size_t inSize) override {
        mReply.append(inBytes, inSize);
        return static_cast<ssize_t>(inSize);
    }

    // No waiting for readiness is needed: read blocks until bytes arrive, and write only appends
    // to a string.
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    // Reaches the handler as remote_port, which Answer copies into the HttpRequest.
    void get_remote_ip_and_port(std::string&, int& outPort) const override { outPort = mClientPort; }
    void get_local_ip_and_port(std::string&, int&) const override {}
    socket_t socket() const override { return mSocket; }

private:
    struct Endless {
        std::string mHead;
        std::size_t mUpTo;
        std::function<void(std::size_t)> mOnSent;
    };

    bool Write(std::string_view inBytes) {
        while (!inBytes.empty()) {
            // Pieces of at most 1 MiB keep the size within the int that SSL_write takes.
            const int size = static_cast<int>(std::min<std::size_t>(inBytes.size(), 1 << 20));
            const ssize_t sent =
                mTls ? SSL_write(mTls.get(), inBytes.data(), size) : send(mSocket, inBytes.data(), size, 0);
            // Also the way out when the client has gone or Stop has shut the socket down.
            if (sent <= 0) {
                return false;
            }
            inBytes.remove_prefix(sent);
        }
        return true;
    }

    // The body at once; or, if it drips, the bytes that go at once and then the rest in pieces, each after its share of
    // a second.
    bool WriteBody(std::string_view inBody) {
        if (!mBytesPerSecond) {
            return Write(inBody);
        }
        // Taking the settings out limits the drip to this one reply. The rate is raised to at
        // least 1, as it is a divisor below.
        const std::size_t bytesPerSecond = std::max<std::size_t>(*std::exchange(mBytesPerSecond, std::nullopt), 1);
        const std::size_t atOnce = std::min(std::exchange(mBytesAtOnce, 0), inBody.size());
        if (!Write(inBody.substr(0, atOnce))) {
            return false;
        }
        // Aims at 20 pieces a second: 1000 bytes per second gives 50 bytes every 50 ms. Slow rates
        // fall back to single bytes, so 10 per second gives one byte every 100 ms.
        const std::size_t piece = std::max<std::size_t>(1, bytesPerSecond / 20);
        const auto interval = std::chrono::microseconds(1'000'000 * piece / bytesPerSecond);
        for (std::string_view body = inBody.substr(atOnce); !body.empty();) {
            // The pause precedes the piece, so after the bytes sent at once nothing more arrives
            // until the first interval has passed.
            std::this_thread::sleep_for(interval);
            const std::string_view next = body.substr(0, piece);
            if (!Write(next)) {
                return false;
            }
            body.remove_prefix(next.size());
        }
        return true;
    }

    void FlushEndless() {
        // Built once and shared by all connections. The generator has its default seed, so the
        // noise is the same in every run.
        static const std::string sChunk = [] {
            std::string noise(64 << 10, '\0');
            std::ranges::generate(noise,
                                  [random = std::minstd_rand()]() mutable { return static_cast<char>(random()); });
            // Chunked framing: the size in hex, the data, a line end. 65536 bytes are announced as
            // "10000", which makes 65545 bytes in all.
            return fmt::format("{:x}\r\n{}\r\n", noise.size(), noise);
        }();
        std::size_t sent = 0;
        if (Write(mEndless->mHead)) {
            // Only whole chunks are sent, and sent includes their framing, so the total can pass
            // the limit: 100000 lets two chunks out, 131090 bytes. No closing zero-length chunk
            // follows, so the body never ends properly for the client.
            while (sent < mEndless->mUpTo && Write(sChunk)) {
                sent += sChunk.size();
            }
        }
        // Called even when the head could not be sent, with 0 in that case.
        if (mEndless->mOnSent) {
            mEndless->mOnSent(sent);
        }
    }

    // Borrowed: the code that creates the connection closes the socket after it.
    const int mSocket;
    const int mClientPort;
    // Null for plain HTTP; Handshake, read and Write branch on it.
    const std::unique_ptr<SSL, decltype(&SSL_free)> mTls;
    std::array<char, 16 * 1024> mInput;
    std::string_view mUnread;
    std::string mHead;
    std::string mReply;
    std::optional<std::size_t> mCutAfter;
    std::optional<std::size_t> mBytesPerSecond;
    std::size_t mBytesAtOnce = 0;
    std::optional<Endless> mEndless;
    std::optional<std::pair<std::string, std::shared_ptr<const std::string>>> mShared;
};

// The conversation on one connection.
class Conversation final : private httplib::Server {
public:
    Conversation(Connection& ioConnection, const LoopbackServer::Handler& inHandler)
        : mConnection(ioConnection), mHandler(inHandler) {
        const Handler answer = std::bind_front(&Conversation::Answer, this);
        constexpr const char* kAnyPath = "[^]*";
        // Every path goes to Answer. Unlike a dot, [^] also matches line breaks, which a decoded
        // path may contain.
        Get(kAnyPath, answer).Put(kAnyPath, answer).Post(kAnyPath, answer).Patch(kAnyPath, answer);
        Delete(kAnyPath, answer);
    }

    void Run() {
        // Keeps the library from applying ranges, compressing, and taking forms apart.
        const auto makeLiteral = [](httplib::Request& ioRequest) {
            // The handler still sees these headers, because Answer takes them from the
            // connection's verbatim head instead of from this request.
            ioRequest.ranges.clear();
            ioRequest.headers.erase("Accept-Encoding");
            ioRequest.headers.erase("Content-Type");
        };
        bool closing = false;
        // The order of the conditions matters. A hang-up is noticed before Flush, so nothing is
        // sent; closing is looked at after it, so the last reply still goes out.
        while (process_request(mConnection, false, closing, makeLiteral) && !mHangUp && mConnection.Flush() &&
               !closing) {
        }
    }

private:
    // Called by the library within process_request. It hands the request to the test's handler and
    // splits the reply: cuts, drips, shared and endless bodies are set on the connection for the
    // coming Flush, and the rest goes into the library's response.
    void Answer(const httplib::Request& inRequest, httplib::Response& outResponse) {
        HttpReply reply = mHandler({inRequest.method, inRequest.target, inRequest.path, mConnection.Headers(),
                                    inRequest.body, inRequest.remote_port});
        // The status of HttpReply::HangUp serves as the marker, so a reply with that status is
        // never sent.
        mHangUp = reply.mStatus == HttpReply::HangUp().mStatus;
        if (reply.mCutAfter) {
            mConnection.CloseAfter(*reply.mCutAfter);
        }
        if (reply.mBytesPerSecond) {
            mConnection.Drip(*reply.mBytesPerSecond, reply.mBytesAtOnce);
        }
        // The head is written by hand, as Flush sends it in place of the library's reply. The body
        // is not copied; the shared pointer keeps it alive until it is sent. Its size must be read
        // before the pointer is moved away.
        if (reply.mSharedBody) {
            std::string head = fmt::format("HTTP/1.1 {} Shared\r\nContent-Length: {}\r\nConnection: close\r\n",
                                           reply.mStatus, reply.mSharedBody->size());
            for (const auto& [name, value] : reply.mHeaders) {
                head += fmt::format("{}: {}\r\n", name, value);
            }
            mConnection.SendShared(head + "\r\n", std::move(reply.mSharedBody));
        }
        if (reply.mEndlessUpTo) {
            // Chunked, because no total length is announced for a body that goes on until the
            // limit or the client's end.
            std::string head = fmt::format("HTTP/1.1 {} Endless\r\nTransfer-Encoding: chunked\r\n", reply.mStatus);
            for (const auto& [name, value] : reply.mHeaders) {
                head += fmt::format("{}: {}\r\n", name, value);
            }
            mConnection.SendEndless(head + "\r\n", *reply.mEndlessUpTo, std::move(reply.mOnEndlessSent));
        }
        outResponse.status = reply.mStatus;
        outResponse.body = std::move(reply.mBody);
        outResponse.headers.insert(reply.mHeaders.begin(), reply.mHeaders.end());
    }

    Connection& mConnection;
    // A reference, so the handler has to outlive the conversation.
    const LoopbackServer::Handler& mHandler;
    bool mHangUp = false;
};

// The library builds static tables on first use. Having it do so before any server has a thread makes them outlive
// every server, and shows ThreadSanitizer an order that it cannot see inside an uninstrumented library.
void WarmUpLibrary() {
    // "Connection: close" makes Run end after one reply. The escape, the query and the range lead
    // the library through more of its parsing.
    constexpr std::string_view kRequest = "GET /%20?a=b HTTP/1.1\r\nRange: bytes=0-1\r\nConnection: close\r\n\r\n";
    int sockets[2];
    // The request is small enough for the socket's buffer, so one thread can send it first and
    // then serve it.
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0 &&
              send(sockets[0], kRequest.data(), kRequest.size(), 0) == std::ssize(kRequest),
          "warm up");
    Connection connection(sockets[1], 0, nullptr);
    // The temporary handler lives until the end of this statement, which covers Run and the
    // reference the conversation keeps.
    Conversation(connection, [](const HttpRequest&) { return HttpReply::Json("{}"); }).Run();
    close(sockets[0]);
    close(sockets[1]);
}

class Listener final : public HttpListener {
public:
    Listener(TlsContext inTls, LoopbackServer::Handler inHandler)
        : mTls(std::move(inTls)),
          mHandler(std::move(inHandler)),
          mSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        static std::once_flag sWarmedUp;
        // If warming up throws, the next listener tries it again.
        std::call_once(sWarmedUp, WarmUpLibrary);

        // A client that has gone must not end the process.
        signal(SIGPIPE, SIG_IGN);

        const int on = 1;
        // The port is left at 0, so bind picks a free one and getsockname tells which. It is known
        // from here on, but connections are refused until Start listens.
        sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        socklen_t size = sizeof address;
        Check(setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
                  bind(mSocket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                  getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &size) == 0,
              "reserve a port");
        mPort = ntohs(address.sin_port);
    }

    ~Listener() override {
        // The acceptor uses mSocket until it is joined, so closing must come after Stop.
        Stop();
        close(mSocket);
    }

    int Port() const override { return mPort; }

    void Start() override {
        const std::lock_guard lock(mLifeMutex);
        // A second Start while the acceptor runs throws; assigning to a joinable std::thread would
        // end the process.
        Check(!mAcceptor.joinable() && listen(mSocket, SOMAXCONN) == 0, "listen");
        mAcceptor = std::thread(&Listener::Accept, this);
    }

    void Stop() override {
        const std::lock_guard lock(mLifeMutex);
        // Wakes accept4, which then fails with EINVAL and lets Accept return. Its list of clients
        // is destroyed on the way out, so the join below waits for every connection too. Without a
        // running acceptor there is nothing to join, and a repeated Stop does no harm.
        shutdown(mSocket, SHUT_RDWR);
        if (mAcceptor.joinable()) {
            mAcceptor.join();
        }
    }

private:
    struct Client {
        int mSocket;
        std::atomic<bool> mDone{false};
        std::jthread mThread;

        explicit Client(int inSocket) : mSocket(inSocket) {}
        ~Client() {
            // The order matters. The shutdown makes blocked reads and writes fail, the assignment
            // joins the thread, and only then is the descriptor closed, so the thread can never
            // touch a number that has been reused.
            shutdown(mSocket, SHUT_RDWR);
            mThread = {};
            close(mSocket);
        }
    };

    void Accept() {
        // A list, because each thread holds a reference to its Client and the elements must stay
        // where they are.
        std::list<Client> clients;
        while (true) {
            sockaddr_in address{};
            socklen_t size = sizeof address;
            const int socket = accept4(mSocket, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
            if (socket < 0 && errno == EINVAL) {
                return; // Stop has shut the port.
            }
            // Finished clients are removed whenever accept4 returns, so the last ones stay until
            // the next connection or Stop.
            clients.remove_if([](const Client& inClient) { return inClient.mDone.load(); });
            if (socket >= 0) {
                // The Client is in the list before its thread starts, so the reference passed to
                // Serve is valid from the beginning.
                Client& client = clients.emplace_back(socket);
                client.mThread = std::jthread(&Listener::Serve, this, std::ref(client), ntohs(address.sin_port));
            }
        }
    }

    void Serve(Client& ioClient, int inClientPort) const {
        // The connection, with its TLS session, is destroyed at the end of this if statement,
        // before the socket is shut down.
        if (Connection connection(ioClient.mSocket, inClientPort, mTls.get()); connection.Handshake()) {
            Conversation(connection, mHandler).Run();
        }
        // Tells the client at once that the connection is over; the descriptor itself is closed
        // only when Accept removes the Client.
        shutdown(ioClient.mSocket, SHUT_RDWR);
        ioClient.mDone = true;
    }

    const TlsContext mTls;
    // Called from the connection threads, possibly several at a time, so it must cope with that.
    const LoopbackServer::Handler mHandler;
    const int mSocket;
    int mPort = 0;

    std::mutex mLifeMutex; // Guards mAcceptor.
    std::thread mAcceptor;
};

} // namespace

std::unique_ptr<HttpListener>
HttpListener::Create(const std::optional<CertificateAuthority::Credentials>& inCredentials,
                     LoopbackServer::Handler inHandler) {
    // A null context makes every connection plain HTTP.
    return std::make_unique<Listener>(
        inCredentials ? MakeTlsContext(*inCredentials) : TlsContext(nullptr, SSL_CTX_free), std::move(inHandler));
}

std::optional<std::string> HttpRequest::Query(std::string_view inName) const {
    httplib::Params parameters;
    if (const std::size_t mark = mTarget.find('?'); mark != std::string::npos) {
        httplib::detail::parse_query_text(mTarget.substr(mark + 1), parameters);
    }
    // A repeated name gives its first value: "/a?x=1&x=2" answers "1" for x. A name that does not
    // occur gives nullopt.
    const auto [first, last] = parameters.equal_range(std::string(inName));
    return first == last ? std::nullopt : std::optional(first->second);
}

} // namespace qeltest

#include <tests/support/Nginx.h>

#include <fmt/core.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

namespace qeltest {
namespace {

// One process, so that nothing outlives the test or changes user.
constexpr std::string_view kConfiguration = R"(
daemon off;
master_process off;
pid nginx.pid;
error_log stderr notice;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    error_log error.log;
    sendfile on;
    keepalive_requests 100000;
    client_body_temp_path t; proxy_temp_path t; fastcgi_temp_path t; uwsgi_temp_path t; scgi_temp_path t;
    server {{
        listen 127.0.0.1:{};
        root served;
        rewrite ^/moved(/.*)$ $1 redirect;
    }}
}}
)";

// Debian keeps it outside the PATH of ordinary users.
std::filesystem::path FindProgram() {
    return std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
}

// Keeps a free port from everybody but a server that asks for it by number.
struct PortReservation {
    PortReservation() {
        const int on = 1;
        sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        socklen_t size = sizeof address;
        auto* const generic = reinterpret_cast<sockaddr*>(&address);
        if (::setsockopt(mSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(mSocket, generic, size) != 0 || ::getsockname(mSocket, generic, &size) != 0) {
            throw std::system_error(errno, std::generic_category(), "bind");
        }
        mPort = ntohs(address.sin_port);
    }
    ~PortReservation() { ::close(mSocket); }

    const int mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int mPort = 0;
};

} // namespace

Nginx::Nginx(const std::filesystem::path& inParent) : mFolder(inParent) {
    const PortReservation reservation;
    mPort = reservation.mPort;
    std::filesystem::create_directory(File(""));
    WriteFile(mFolder / "nginx.conf", fmt::format(kConfiguration, mPort));
    mProcess.emplace(FindProgram(), std::vector<std::string>{"-p", mFolder.Path(), "-c", "nginx.conf", "-e", "stderr"});

    // It listens before it says how it will wait for events.
    if (!mProcess->WaitForOutput("event method")) {
        throw std::runtime_error("nginx did not start: " + mProcess->Wait().mErr);
    }
}

std::string Nginx::Url(std::string_view inName) const {
    return fmt::format("http://127.0.0.1:{}/{}", mPort, inName);
}

} // namespace qeltest

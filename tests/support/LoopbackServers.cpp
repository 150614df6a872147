/*
 * Loopback servers for tests: HttpTestServer wraps an httplib server and records the path and
 * headers of each request it logs, while RawHttpServer accepts plain sockets, records each request
 * head and answers with one fixed byte string or keeps the socket open and silent. Each runs its
 * accept loop on its own thread, started by start() or by the constructor, and stops and joins it
 * in the destructor. The free functions open a listening socket on a kernel-chosen port or find a
 * port number with nothing listening.
 */
#include "support/LoopbackServers.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/LoopbackBind.h"

namespace tovi::test {

HttpTestServer::HttpTestServer() : m_server(std::make_unique<httplib::Server>()) {
    // The logger runs after each request is handled, so requests() lists requests the server has
    // already answered.
    m_server->set_logger([this](const httplib::Request& req, const httplib::Response&) {
        Seen s;
        s.path = req.path;
        for (const auto& [k, v] : req.headers) s.headers.emplace(k, v);
        record(std::move(s));
    });
}

HttpTestServer::~HttpTestServer() {
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

// Spins until is_running so a request sent right after start() finds a listener.
void HttpTestServer::start() {
    m_port = bindLoopbackPort(*m_server);
    if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<HttpTestServer::Seen> HttpTestServer::requests() const {
    std::lock_guard g(m_mutex);
    return m_requests;
}

void HttpTestServer::record(Seen seen) {
    std::lock_guard g(m_mutex);
    m_requests.push_back(std::move(seen));
}

RawHttpServer::RawHttpServer(std::string response, bool hang)
    : m_response(std::move(response)), m_hang(hang) {
    m_listen = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
    // Sockets held open by hang mode are closed only here, after the serving thread has stopped.
    for (int s : m_openSockets) ::close(s);
}

std::string RawHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard g(m_mutex);
    return m_requests;
}

bool RawHttpServer::waitForRequests(std::size_t n) const {
    std::unique_lock g(m_mutex);
    return m_cv.wait_for(g, std::chrono::seconds(5), [&] { return m_requests.size() >= n; });
}

void RawHttpServer::serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int s = ::accept(m_listen, nullptr, nullptr);
        if (s < 0) continue;
        std::string request;
        char buffer[4096];
        // Reads until the blank line ending the head, polling every 50 ms so m_stop is seen; a
        // peer that closes early leaves a partial or empty request, which is still recorded.
        while (request.find("\r\n\r\n") == std::string::npos && !m_stop) {
            pollfd rp{s, POLLIN, 0};
            if (::poll(&rp, 1, 50) <= 0) continue;
            ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, n);
        }
        {
            std::lock_guard g(m_mutex);
            m_requests.push_back(request);
        }
        m_cv.notify_all();
        if (m_hang) {
            // Left open and silent until the destructor, so the client waits for its own timeout.
            m_openSockets.push_back(s);  // keep it open and silent
            continue;
        }
        ::send(s, m_response.data(), m_response.size(), MSG_NOSIGNAL);
        ::close(s);
    }
}

// Binding port 0 lets the kernel choose; getsockname writes that choice into port. The caller owns
// the returned listening socket; throws if bind or listen fails.
int listenOnLoopback(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 128) != 0) {
        ::close(s);
        throw std::runtime_error("cannot bind a loopback port");
    }
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

// Binds port 0 to learn a free port, then closes the socket, so nothing listens on the returned
// port.
int unusedLoopbackPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

}  // namespace tovi::test

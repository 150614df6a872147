#pragma once
// Binding the loopback servers of the tests and benchmarks.
#include <httplib.h>
#include <sys/socket.h>

namespace tovi::test {

// The cpp-httplib Debian ships listens with a backlog of 5: past it, a burst of connections
// (sixteen fetches at once) waits for the client to send its SYN again, a second later. Binds
// to a free port on 127.0.0.1 and lets the socket queue as many as the tests open at once.
inline int bindLoopbackPort(httplib::Server& server) {
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    server.set_socket_options(httplib::default_socket_options);
    if (port > 0 && listening >= 0) ::listen(listening, 128);
    return port;
}

}  // namespace tovi::test

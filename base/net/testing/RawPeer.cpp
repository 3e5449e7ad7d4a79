/*
 * Listens on a loopback port the system picks (the address leaves the port zero) and serves one
 * connection at a time on a thread of its own. If any set-up step fails, the port stays 0 and no
 * thread starts, which listening() reports.
 */
#include "base/net/testing/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace base::testing {

RawPeer::RawPeer(std::string answer)
    : _answer(std::move(answer)), _listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listener, 8) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { serve(); });
}

RawPeer::~RawPeer() {
    if (_listener >= 0) ::shutdown(_listener, SHUT_RDWR);  // ends an accept still waiting
    if (_thread.joinable()) _thread.join();
    // Closed only after the join, so serve() cannot accept on a descriptor number that was given
    // out again.
    if (_listener >= 0) ::close(_listener);
}

URL RawPeer::url() const { return *URL::fromString("http://127.0.0.1:" + std::to_string(_port) + "/"); }

void RawPeer::serve() {
    for (;;) {
        const int connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::string request;
        // Read singly to stop right at the head's blank line, or when the client closes.
        char byte;
        while (!request.ends_with("\r\n\r\n") && ::recv(connection, &byte, 1, 0) == 1) request.push_back(byte);
        (void)::send(connection, _answer.data(), _answer.size(), MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }
}

}  // namespace base::testing

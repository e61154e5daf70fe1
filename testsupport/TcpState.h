// What the kernel knows of a test's loopback TCP connections: it learns of a
// peer's close, of bytes a peer has read and of connections a server has
// taken the moment they happen, whatever either event loop has seen of them
// yet. A test then proves that nothing happened by a definite state, not by
// waiting for an event that might still come.
#pragma once

#include <QTcpSocket>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace dmrtest {

inline bool stillConnected(const QTcpSocket& socket)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) == 0
           && info.tcpi_state == TCP_ESTABLISHED;
}

// The bytes waiting in the kernel for the socket of 127.0.0.1 localPort (with
// remotePort, when given; listening, else): for a listening socket, the
// connections not yet accepted. Nothing when no such socket is listed.
inline std::optional<unsigned long> queuedAt(quint16 localPort, std::optional<quint16> remotePort)
{
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(localPort));
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", static_cast<unsigned>(remotePort.value_or(0)));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char at[64] = {}, to[64] = {};
        unsigned state = 0;
        unsigned long sent = 0, received = 0;
        if (std::sscanf(line.c_str(), " %*[^:]: %63s %63s %x %lx:%lx", at, to, &state, &sent, &received) != 5)
            continue;
        const bool listening = state == 0x0A;
        if (local == std::string(at) && (remotePort ? remote == std::string(to) : listening))
            return received;
    }
    return std::nullopt;
}

// Every byte the client sent has been read by the server's end.
inline bool takenByPeer(const QTcpSocket& client)
{
    if (client.bytesToWrite() > 0)
        return false;
    const auto waiting = queuedAt(client.peerPort(), client.localPort());
    return waiting && *waiting == 0;
}

// The server listening on port has accepted every connection made to it.
inline bool acceptedAll(quint16 port)
{
    const auto waiting = queuedAt(port, std::nullopt);
    return waiting && *waiting == 0;
}

}  // namespace dmrtest

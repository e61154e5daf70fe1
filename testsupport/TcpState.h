// Whether a test's client is still connected, asked of the kernel: it knows
// of the peer's close the moment it happens, whatever the client's event
// loop has seen of it yet, so a test proves a connection kept without
// waiting for a close that might still come.
#pragma once

#include <QTcpSocket>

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

}  // namespace dmrtest

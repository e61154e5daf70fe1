#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace dmr {

// Which user owns the socket at the other end of a loopback TCP connection.
// The kernel knows the owner of every socket on this host: it is asked
// through sock_diag, and where that service is missing its socket tables
// (/proc/net/tcp and tcp6) are read instead. The command-line server and
// DMRCLI both talk only to a peer of their own user.
class SocketOwner {
public:
    // One end of a TCP connection; IPv4 addresses are held IPv4-mapped, so
    // that a socket of either family compares by what it is bound to.
    struct Endpoint {
        std::array<std::uint8_t, 16> address{};
        std::uint16_t port = 0;
        bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }
    };

    // The owner of the connected socket on the far side of fd (a client
    // seen from the server). Nothing when it cannot be found: an end that is
    // gone, waiting to close, or not a socket of this host.
    static std::optional<uid_t> ofConnectedPeer(int fd);
    // The owner of the listening socket that accepted the connection fd is
    // on (the server seen from a client).
    static std::optional<uid_t> ofListener(int fd);

    // The same answers from each of the two sources, for tests.
    enum class Source { Diag, ProcTables };
    static std::optional<uid_t> ofConnectedPeer(int fd, Source source);
    static std::optional<uid_t> ofListener(int fd, Source source);

    // The owner of the socket bound to local and connected to remote in a
    // socket table's text (the format of /proc/net/tcp and tcp6); a
    // listening socket when listening, matched by port and by an address
    // that would take a connection to local's address.
    static std::optional<uid_t> fromProcTable(const std::string& table, const Endpoint& local, const Endpoint& remote,
                                              bool listening);
};

}  // namespace dmr

// The owner of the socket at the other end of a loopback connection, from
// the kernel's diagnostics and from its socket tables: this user's own
// sockets of both families, another user's client and listener, and the
// table rows that must never count (a closed connection's remnant, another
// port, two owners for one place).
#include "platform/core/SocketOwner.h"
#include "platform/core/tests/OtherUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using dmr::SocketOwner;

namespace {

// Each source is asked by name, so that a working one cannot hide a wrong answer from the other.
constexpr SocketOwner::Source kSources[] = {SocketOwner::Source::Diag, SocketOwner::Source::ProcTables};

const char* nameOf(SocketOwner::Source s)
{
    return s == SocketOwner::Source::Diag ? "sock_diag" : "socket tables";
}

// A connected pair on loopback: a listener, a client and the accepted end.
struct Connection {
    // -1 marks an end that is not open. The destructor skips those, so it also cleans up after an
    // open() that failed halfway or a test that closed an end early.
    int listener = -1;
    int client = -1;
    int accepted = -1;

    ~Connection()
    {
        for (int fd : {accepted, client, listener}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // False when the family has no loopback here.
    bool open(int family)
    {
        // Large enough for an address of either family; length records how much of it is in use.
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(*in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(*in6);
        }
        listener = ::socket(family, SOCK_STREAM, 0);
        // The port is still zero at bind, so the kernel picks a free one; getsockname then writes
        // it into address, which the connect below uses.
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        client = ::socket(family, SOCK_STREAM, 0);
        // On loopback the kernel completes the connection into the listener's queue, so this
        // blocking connect returns before accept is called and one thread can play both sides.
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0)
            return false;
        accepted = ::accept(listener, nullptr, nullptr);
        return accepted >= 0;
    }
};

// Returns a connected IPv4 socket that the caller must close, or -1 with nothing left open.
int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

TEST(SocketOwnerTest, OwnSocketsOfBothFamiliesAreFoundByBothSources)
{
    int families = 0;
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        Connection c;
        if (!c.open(family)) {
            // A host without IPv6 loopback only skips that family; a failure with IPv4 fails the
            // test.
            EXPECT_NE(family, AF_INET) << "IPv4 loopback is always there";
            continue;
        }
        ++families;
        for (SocketOwner::Source source : kSources) {
            SCOPED_TRACE(nameOf(source));
            // The two questions are asked from opposite ends: the accepted end looks for the
            // client, and the client looks for the listener.
            EXPECT_EQ(SocketOwner::ofConnectedPeer(c.accepted, source), ::geteuid());
            EXPECT_EQ(SocketOwner::ofListener(c.client, source), ::geteuid());
        }
        // The overloads without a source have to give the same answer.
        EXPECT_EQ(SocketOwner::ofConnectedPeer(c.accepted), ::geteuid());
        EXPECT_EQ(SocketOwner::ofListener(c.client), ::geteuid());
    }
    EXPECT_GE(families, 1);
}

TEST(SocketOwnerTest, AnotherUsersClientAndListenerAreTheirs)
{
    const std::optional<uid_t> other = OtherUser::unusedId();
    if (!other)
        GTEST_SKIP() << "running a process as another user needs root";

    Connection server;
    ASSERT_TRUE(server.open(AF_INET));
    ::close(server.client);
    // Only the listener is needed from here on. Resetting the descriptor keeps the destructor from
    // closing a number that may by then belong to another socket.
    server.client = -1;
    ::close(server.accepted);
    server.accepted = -1;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(server.listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    OtherUser client = OtherUser::client(*other, ntohs(address.sin_port), "hello");
    // Waiting here with a limit turns a child that never connects into a failure after 30 seconds;
    // accept alone would block for good.
    pollfd incoming{server.listener, POLLIN, 0};
    ASSERT_EQ(::poll(&incoming, 1, 30000), 1) << "the other user's client did not connect";
    const int accepted = ::accept(server.listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The accepted end stays open during both lookups: the child reads until this side closes, so
    // its socket is still there to be found.
    for (SocketOwner::Source source : kSources) {
        SCOPED_TRACE(nameOf(source));
        EXPECT_EQ(SocketOwner::ofConnectedPeer(accepted, source), *other);
    }
    ::close(accepted);

    OtherUser listener = OtherUser::listener(*other);
    const std::string port = listener.firstLine();
    ASSERT_FALSE(port.empty()) << "the other user's listener did not start";
    // The child reports its port as decimal text, since the kernel chose it only after the fork.
    const int fd = connectTo(static_cast<std::uint16_t>(std::stoi(port)));
    ASSERT_GE(fd, 0);
    // Until fd is closed the child keeps reading, and its listening socket stays open with it.
    for (SocketOwner::Source source : kSources) {
        SCOPED_TRACE(nameOf(source));
        EXPECT_EQ(SocketOwner::ofListener(fd, source), *other);
    }
    ::close(fd);
}

// A socket table row as the kernel prints it; addresses are written the
// way it writes them, each 32-bit word as the number it is in memory.
std::string hexAddress(int family, const char* text)
{
    unsigned char bytes[16] = {};
    inet_pton(family, text, bytes);
    std::string out;
    // An IPv4 address is one 32-bit word, an IPv6 address four.
    for (int w = 0; w < (family == AF_INET ? 1 : 4); ++w) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + 4 * w, 4);
        char hex[9];
        std::snprintf(hex, sizeof(hex), "%08X", word);
        out += hex;
    }
    return out;
}

std::string row(int family, const char* local, int localPort, const char* remote, int remotePort, const char* state,
                int uid)
{
    char ports[2][8];
    // Unlike addresses, ports are printed as their plain value: 8111 becomes 1FAF and 54321
    // becomes D431.
    std::snprintf(ports[0], sizeof(ports[0]), "%04X", localPort);
    std::snprintf(ports[1], sizeof(ports[1]), "%04X", remotePort);
    return "   0: " + hexAddress(family, local) + ":" + ports[0] + " " + hexAddress(family, remote) + ":" + ports[1]
           + " " + state + " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid)
           + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

SocketOwner::Endpoint endpoint(const char* v4, std::uint16_t port)
{
    SocketOwner::Endpoint e;
    e.address[10] = e.address[11] = 0xff;
    inet_pton(AF_INET, v4, e.address.data() + 12);
    e.port = port;
    return e;
}

TEST(SocketOwnerTest, SocketTableRows)
{
    // Put before the rows of every case, so the parser has to pass over both the column titles and
    // a line that is no row.
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "not a row at all\n";
    const auto server = endpoint("127.0.0.1", 8111);
    const auto client = endpoint("127.0.0.1", 54321);
    // All zeros; it fills the remote place in the listener cases, where there is no far end to
    // match.
    const SocketOwner::Endpoint none;
    const struct {
        const char* name;
        std::string rows;
        SocketOwner::Endpoint local;
        SocketOwner::Endpoint remote;
        bool listening;
        std::optional<uid_t> owner;
    } cases[] = {
        {"a connected client", row(AF_INET, "127.0.0.1", 54321, "127.0.0.1", 8111, "01", 1001), client, server, false,
         1001},
        {"a client that has closed its side", row(AF_INET, "127.0.0.1", 54321, "127.0.0.1", 8111, "05", 1001), client,
         server, false, 1001},
        {"a closed connection's remnant reads as uid 0 and counts for nobody",
         row(AF_INET, "127.0.0.1", 54321, "127.0.0.1", 8111, "06", 0), client, server, false, std::nullopt},
        {"the same ports the other way round",
         row(AF_INET, "127.0.0.1", 8111, "127.0.0.1", 54321, "01", 1001), client, server, false, std::nullopt},
        {"a listener on the address", row(AF_INET, "127.0.0.1", 8111, "0.0.0.0", 0, "0A", 1002), server, none, true,
         1002},
        {"a listener on every IPv4 address", row(AF_INET, "0.0.0.0", 8111, "0.0.0.0", 0, "0A", 1002), server, none,
         true, 1002},
        {"a listener on every address of both families", row(AF_INET6, "::", 8111, "::", 0, "0A", 1003), server, none,
         true, 1003},
        {"an IPv6 listener on the IPv4 address", row(AF_INET6, "::ffff:127.0.0.1", 8111, "::", 0, "0A", 1003), server,
         none, true, 1003},
        {"a listener on another port", row(AF_INET, "127.0.0.1", 8112, "0.0.0.0", 0, "0A", 1002), server, none, true,
         std::nullopt},
        {"a listener on another address", row(AF_INET, "127.0.0.2", 8111, "0.0.0.0", 0, "0A", 1002), server, none,
         true, std::nullopt},
        {"a connection on the port is no listener", row(AF_INET, "127.0.0.1", 8111, "127.0.0.1", 54321, "01", 1002),
         server, none, true, std::nullopt},
        {"two owners for one place trust nobody",
         row(AF_INET, "127.0.0.1", 8111, "0.0.0.0", 0, "0A", 1002) + row(AF_INET6, "::", 8111, "::", 0, "0A", 1003),
         server, none, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SocketOwner::fromProcTable(header + c.rows, c.local, c.remote, c.listening), c.owner);
    }
}

}  // namespace

#include "platform/core/SocketOwner.h"

#include "util/InFile.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace dmr {
namespace {

using Endpoint = SocketOwner::Endpoint;

// TCP states as the kernel numbers them in both sources.
constexpr int kListen = TCP_LISTEN;
// The states in which a socket is the live end of a connection. A closed
// connection's time-wait remnant and a half-open request carry no owner
// (both read as uid 0), so they never count as anyone's.
bool isConnectedState(int state)
{
    return state == TCP_ESTABLISHED || state == TCP_SYN_SENT || state == TCP_FIN_WAIT1 || state == TCP_FIN_WAIT2
           || state == TCP_CLOSE_WAIT || state == TCP_LAST_ACK || state == TCP_CLOSING;
}

constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMapped(const std::array<std::uint8_t, 16>& address)
{
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.begin());
}

std::optional<Endpoint> endpointOf(const sockaddr_storage& storage)
{
    Endpoint e;
    if (storage.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), e.address.begin());
        std::memcpy(e.address.data() + 12, &in->sin_addr, 4);
        e.port = ntohs(in->sin_port);
        return e;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        std::memcpy(e.address.data(), &in6->sin6_addr, 16);
        e.port = ntohs(in6->sin6_port);
        return e;
    }
    return std::nullopt;
}

// This end of fd and the other.
bool endsOf(int fd, Endpoint* self, Endpoint* peer)
{
    sockaddr_storage a{};
    sockaddr_storage b{};
    socklen_t la = sizeof(a);
    socklen_t lb = sizeof(b);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
        return false;
    const auto s = endpointOf(a);
    const auto p = endpointOf(b);
    if (!s || !p)
        return false;
    *self = *s;
    *peer = *p;
    return true;
}

// ---- sock_diag ----

void putAddress(const Endpoint& e, bool v4, __be32* out)
{
    std::memset(out, 0, 16);
    if (v4)
        std::memcpy(out, e.address.data() + 12, 4);
    else
        std::memcpy(out, e.address.data(), 16);
}

// The kernel's own lookup of the socket bound to local and connected to
// remote; with remote all zero it finds the listener a connection to local
// would reach.
std::optional<inet_diag_msg> diagLookup(const Endpoint& local, const Endpoint& remote)
{
    const bool v4 = isMapped(local.address) && (isMapped(remote.address) || remote == Endpoint{});
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = v4 ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(local.port);
    message.request.id.idiag_dport = htons(remote.port);
    putAddress(local, v4, message.request.id.idiag_src);
    if (!(remote == Endpoint{}))
        putAddress(remote, v4, message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel))
        != static_cast<ssize_t>(sizeof(message))) {
        ::close(fd);
        return std::nullopt;
    }
    // The kernel answers within the send; nothing is waited for.
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    // Walked by hand: the header's macros mix signed and unsigned lengths.
    const auto total = static_cast<std::size_t>(n);
    constexpr std::size_t kHeader = sizeof(nlmsghdr);
    std::size_t at = 0;
    while (at + kHeader <= total) {
        nlmsghdr h;
        std::memcpy(&h, buffer + at, kHeader);
        if (h.nlmsg_len < kHeader || at + h.nlmsg_len > total)
            break;
        if (h.nlmsg_seq == 1) {
            // An error: no such socket, or no TCP diagnostics in this kernel.
            if (h.nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            if (h.nlmsg_type == SOCK_DIAG_BY_FAMILY && h.nlmsg_len >= kHeader + sizeof(inet_diag_msg)) {
                inet_diag_msg found;
                std::memcpy(&found, buffer + at + kHeader, sizeof(found));
                return found;
            }
        }
        at += (h.nlmsg_len + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
    }
    return std::nullopt;
}

Endpoint localOf(const inet_diag_msg& m)
{
    Endpoint e;
    if (m.idiag_family == AF_INET) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), e.address.begin());
        std::memcpy(e.address.data() + 12, m.id.idiag_src, 4);
    } else {
        std::memcpy(e.address.data(), m.id.idiag_src, 16);
    }
    e.port = ntohs(m.id.idiag_sport);
    return e;
}

// ---- socket tables ----

std::string readTable(const char* path)
{
    dmr::InFile in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool parseHex(const std::string& text, std::uint32_t* value)
{
    if (text.empty() || text.size() > 8)
        return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value, 16);
    return error == std::errc() && stop == end;
}

// "0100007F:1F6F" (IPv4) or 32 hex digits and a port (IPv6). The kernel
// prints each 32-bit word of the address as the number it is in memory, so
// the word's bytes in this host's order are the address's bytes.
std::optional<Endpoint> parseEndpoint(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string address = text.substr(0, colon);
    std::uint32_t port = 0;
    if ((address.size() != 8 && address.size() != 32) || !parseHex(text.substr(colon + 1), &port) || port > 0xffff)
        return std::nullopt;
    Endpoint e;
    e.port = static_cast<std::uint16_t>(port);
    const std::size_t words = address.size() / 8;
    std::uint8_t* out = e.address.data();
    if (words == 1) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), e.address.begin());
        out += 12;
    }
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        if (!parseHex(address.substr(w * 8, 8), &word))
            return std::nullopt;
        std::memcpy(out + 4 * w, &word, 4);
    }
    return e;
}

bool takesConnectionsFor(const Endpoint& bound, const Endpoint& local)
{
    static const Endpoint kAnyV4 = [] {
        Endpoint e;
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), e.address.begin());
        return e;
    }();
    if (bound.port != local.port)
        return false;
    if (bound.address == local.address)
        return true;
    // A wildcard of the connection's family, or the IPv6 wildcard, which also
    // takes IPv4 unless it is bound to IPv6 only (the tables do not say).
    const bool anyV4 = bound.address == kAnyV4.address;
    const bool anyV6 = bound.address == std::array<std::uint8_t, 16>{};
    return (anyV4 && isMapped(local.address)) || anyV6;
}

std::optional<uid_t> fromTables(const Endpoint& local, const Endpoint& remote, bool listening)
{
    const std::string tables = readTable("/proc/net/tcp") + readTable("/proc/net/tcp6");
    return SocketOwner::fromProcTable(tables, local, remote, listening);
}

// The owner of the socket at the other end of fd's connection: the
// connected peer, or with listening the listener that accepted it.
std::optional<uid_t> ownerAcross(int fd, SocketOwner::Source source, bool listening)
{
    Endpoint self;
    Endpoint other;
    if (!endsOf(fd, &self, &other))
        return std::nullopt;
    const Endpoint remote = listening ? Endpoint{} : self;
    if (source == SocketOwner::Source::ProcTables)
        return fromTables(other, remote, listening);
    const std::optional<inet_diag_msg> found = diagLookup(other, remote);
    if (!found)
        return std::nullopt;
    const bool match = listening ? found->idiag_state == kListen && takesConnectionsFor(localOf(*found), other)
                                 : isConnectedState(found->idiag_state) && localOf(*found) == other
                                       && ntohs(found->id.idiag_dport) == self.port;
    if (!match)
        return std::nullopt;
    return found->idiag_uid;
}

}  // namespace

std::optional<uid_t> SocketOwner::fromProcTable(const std::string& table, const Endpoint& local,
                                                const Endpoint& remote, bool listening)
{
    std::set<uid_t> owners;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localText, remoteText, stateText, queues, timer, retransmits;
        long long uid = -1;
        if (!(fields >> slot >> localText >> remoteText >> stateText >> queues >> timer >> retransmits >> uid)
            || slot.empty() || slot.back() != ':' || uid < 0)
            continue;
        const auto l = parseEndpoint(localText);
        const auto r = parseEndpoint(remoteText);
        std::uint32_t state = 0;
        if (!l || !r || !parseHex(stateText, &state))
            continue;
        const bool match = listening ? state == kListen && takesConnectionsFor(*l, local)
                                     : isConnectedState(static_cast<int>(state)) && *l == local && *r == remote;
        if (match)
            owners.insert(static_cast<uid_t>(uid));
    }
    // Two owners cannot share one socket's place; when the tables say so,
    // nobody is trusted.
    if (owners.size() != 1)
        return std::nullopt;
    return *owners.begin();
}

std::optional<uid_t> SocketOwner::ofConnectedPeer(int fd, Source source)
{
    return ownerAcross(fd, source, false);
}

std::optional<uid_t> SocketOwner::ofListener(int fd, Source source)
{
    return ownerAcross(fd, source, true);
}

// Both sources hold the same sockets; the tables answer where the kernel
// has no TCP diagnostics (or its answer names no owner, which they confirm).
std::optional<uid_t> SocketOwner::ofConnectedPeer(int fd)
{
    const auto owner = ofConnectedPeer(fd, Source::Diag);
    return owner ? owner : ofConnectedPeer(fd, Source::ProcTables);
}

std::optional<uid_t> SocketOwner::ofListener(int fd)
{
    const auto owner = ofListener(fd, Source::Diag);
    return owner ? owner : ofListener(fd, Source::ProcTables);
}

}  // namespace dmr

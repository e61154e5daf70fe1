// A process of another user for tests of who may talk to whom: a child that
// drops to a user and group id no account has, with no supplementary groups
// (what setpriv --reuid --regid --clear-groups does), and runs one socket
// exchange on loopback. Only root can become another user; unusedId() says
// when a test has to be skipped.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class OtherUser {
public:
    // An id that names no user and no group; nothing when this process is
    // not root.
    static std::optional<uid_t> unusedId()
    {
        if (::geteuid() != 0)
            return std::nullopt;
        for (uid_t id = 47000; id < 48000; ++id) {
            if (!::getpwuid(id) && !::getgrgid(static_cast<gid_t>(id)))
                return id;
        }
        return std::nullopt;
    }

    // Connects to 127.0.0.1:port, sends request, and reports everything it
    // receives until the other side closes.
    static OtherUser client(uid_t id, std::uint16_t port, const std::string& request)
    {
        return OtherUser(id, [port, &request](int out) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in server = loopback(port);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0)
                return 2;
            sendAll(fd, request.data(), request.size());
            relay(fd, out);
            return 0;
        });
    }

    // Listens on a free loopback port, reports it as "port\n", takes one
    // connection and reports everything that arrives on it.
    static OtherUser listener(uid_t id)
    {
        return OtherUser(id, [](int out) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = loopback(0);
            socklen_t length = sizeof(address);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
                || ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return 2;
            char digits[8];
            int n = 0;
            for (unsigned port = ntohs(address.sin_port); n == 0 || port > 0; port /= 10)
                digits[n++] = static_cast<char>('0' + port % 10);
            char line[9];
            for (int i = 0; i < n; ++i)
                line[i] = digits[n - 1 - i];
            line[n++] = '\n';
            sendAll(out, line, static_cast<std::size_t>(n));
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                return 3;
            relay(peer, out);
            return 0;
        });
    }

    OtherUser(OtherUser&& other) noexcept
        : m_pid(other.m_pid), m_out(other.m_out), m_status(other.m_status), m_reported(std::move(other.m_reported))
    {
        other.m_pid = -1;
        other.m_out = -1;
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;
    OtherUser& operator=(OtherUser&&) = delete;

    ~OtherUser()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    // Whether the child has ended (it is reaped then); never waits.
    bool ended()
    {
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return true;
    }
    // The child's exit status once ended(): 0 when its exchange ran.
    int status() const { return m_status; }

    // What the child has reported so far; never waits.
    std::string reported()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_out, buffer, sizeof(buffer))) > 0)
            m_reported.append(buffer, static_cast<std::size_t>(n));
        return m_reported;
    }

    // The first line the child reports, waiting for it up to timeoutMs;
    // empty when the child ends or the time runs out first.
    std::string firstLine(int timeoutMs = 30000)
    {
        for (;;) {
            const std::string text = reported();
            const std::size_t end = text.find('\n');
            if (end != std::string::npos)
                return text.substr(0, end);
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1 || (p.revents & POLLIN) == 0)
                return std::string();
        }
    }

private:
    template <typename Work>
    OtherUser(uid_t id, Work work)
    {
        int pipeEnds[2] = {-1, -1};
        if (::pipe(pipeEnds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // A copy of a process that may run threads: system calls only,
            // and the raw ones, so that only this one thread changes user.
            ::close(pipeEnds[0]);
            // A peer that resets the connection ends the exchange, not the child.
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
            if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, id, id, id) != 0
                || ::syscall(SYS_setresuid, id, id, id) != 0)
                ::_exit(125);
            ::_exit(work(pipeEnds[1]));
        }
        ::close(pipeEnds[1]);
        m_out = pipeEnds[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }

    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    static void sendAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0)
                return;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    // Everything from fd to out until fd's other side closes or resets.
    static void relay(int fd, int out)
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            sendAll(out, buffer, static_cast<std::size_t>(n));
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_reported;
};

#include "DMRCLI/RunningCheck.h"

#include "platform/core/SocketOwner.h"
#include "util/Clock.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kDefaultPort = 8111;

QString sameFolderForm(const std::string& folder)
{
    const QString path = QString::fromStdString(folder);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

RunningCheck::Target RunningCheck::targetIn(const dmr::Paths::Environment& env)
{
    Target target;
    target.dataFolder = sameFolderForm(dmr::Paths::dataHomeIn(env));
    // Read as both programs read DMR_CLI_PORT.
    bool ok = false;
    const int port = QByteArray::fromStdString(env("DMR_CLI_PORT")).toInt(&ok, 0);
    target.port = ok && port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : kDefaultPort;
    return target;
}

namespace {

// The whole of a small /proc file, or nothing. Read with plain calls: the
// check runs before every request and looks at every process there is.
std::string readProcFile(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// Ended, though its parent has not reaped it yet.
bool ended(const std::string& stat)
{
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

}  // namespace

bool RunningCheck::isDismoraRunning()
{
    const Target ours = targetIn([](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    });
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(proc), name, &status, 0) != 0 || status.st_uid != ::getuid())
            continue;
        const std::string folder = std::string(name) + '/';
        if (readProcFile(::dirfd(proc), (folder + "comm").c_str()) == "Dismora\n"
            && !ended(readProcFile(::dirfd(proc), (folder + "stat").c_str()))) {
            const std::string variables = readProcFile(::dirfd(proc), (folder + "environ").c_str());
            const Target theirs = targetIn([&variables](const char* variable) {
                const std::string prefix = std::string(variable) + '=';
                std::string value;
                for (size_t at = 0; at < variables.size();) {
                    const size_t end = std::min(variables.find('\0', at), variables.size());
                    if (variables.compare(at, prefix.size(), prefix) == 0 && end - at >= prefix.size())
                        value = variables.substr(at + prefix.size(), end - at - prefix.size());
                    at = end + 1;
                }
                return value;
            });
            found = theirs == ours;
        }
    }
    ::closedir(proc);
    return found;
}

namespace {

constexpr auto kAskAgain = std::chrono::milliseconds(100);

// One connection at a time to the port, never blocking: made, its sending
// side closed at once, then watched for the listener's close.
class PortQuestion {
public:
    explicit PortQuestion(std::uint16_t port)
        : m_port(port)
    {
    }
    ~PortQuestion() { drop(); }
    PortQuestion(const PortQuestion&) = delete;
    PortQuestion& operator=(const PortQuestion&) = delete;

    // Asked again and again: true once a listener of this user has taken
    // the connection and closed it (or sent the refusal of a second
    // client); a refused or reset connection is made anew next time.
    bool served();

private:
    void drop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_asked = false;
    }

    std::uint16_t m_port;
    int m_fd = -1;
    bool m_asked = false;  // connected, and this side closed
};

bool PortQuestion::served()
{
    if (m_fd < 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            && errno != EINPROGRESS) {
            drop();
            return false;
        }
    }
    pollfd ready{m_fd, static_cast<short>(m_asked ? POLLIN : POLLOUT), 0};
    if (::poll(&ready, 1, 0) != 1)
        return false;
    if (!m_asked) {
        int error = 0;
        socklen_t length = sizeof(error);
        // Nothing listens yet (or any more); a listener of another user is
        // no Dismora of this tool.
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0
            || dmr::SocketOwner::ofListener(m_fd) != ::geteuid()) {
            drop();
            return false;
        }
        ::shutdown(m_fd, SHUT_WR);
        m_asked = true;
        return false;
    }
    char byte = 0;
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
    if (n >= 0)
        return true;
    // A reset: the listener went with its process before it took the
    // connection.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        drop();
    return false;
}

}  // namespace

RunningCheck::Presence RunningCheck::awaitServingOrEnd(std::uint16_t port, int timeoutMs)
{
    const auto deadline = dmr::clock().now() + std::chrono::milliseconds(timeoutMs);
    PortQuestion question(port);
    for (;;) {
        if (!isDismoraRunning())
            return Presence::Ended;
        // An ending process gives up its memory (and with it the environment
        // the check reads) before its sockets: a close that came with its
        // end is told from a served one here.
        if (question.served())
            return isDismoraRunning() ? Presence::Serves : Presence::Ended;
        if (dmr::clock().now() >= deadline)
            return Presence::Silent;
        dmr::clock().sleepFor(kAskAgain);
    }
}

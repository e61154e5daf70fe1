/*
 * Drives one non-blocking loopback socket from the Qt event loop, which must be running for
 * anything to be reported. start() begins the connection, a write notifier tells when the attempt
 * is over, and handleConnected compares the listener's owner with this user before it watches for
 * replies and lets the delegate send. Failures and the end of the stream go through close(), which
 * reports at most once; m_closed keeps that promise across all paths.
 */
#include "DMRCLI/IPCxTCPClient.h"

#include "platform/core/SocketOwner.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

IPCxTCPClient::IPCxTCPClient(std::uint16_t port, Delegate delegate, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_delegate(std::move(delegate))
{
}

IPCxTCPClient::~IPCxTCPClient()
{
    m_closed = true;
    release();
}

void IPCxTCPClient::release()
{
    // The notifiers go before the descriptor is closed, since they must not watch a number that is
    // closed or already reused.
    m_connecting.reset();
    m_reading.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a repeated release do nothing and stops the loop in send().
    m_fd = -1;
}

void IPCxTCPClient::close(bool endOfStream)
{
    release();
    if (m_closed)
        return;
    // Set before the delegate is told, so a call back into close() reports nothing more.
    m_closed = true;
    m_delegate.connectionClosed(endOfStream);
}

void IPCxTCPClient::start()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        // Told from the event loop, as a refused connection is.
        QMetaObject::invokeMethod(this, [this] { close(false); }, Qt::QueuedConnection);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a non-blocking socket EINPROGRESS is the usual result: the attempt goes on and its
    // outcome is read later.
    const int result = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    if (result != 0 && errno != EINPROGRESS) {
        QMetaObject::invokeMethod(this, [this] { close(false); }, Qt::QueuedConnection);
        return;
    }
    // Even a connection made at once is reported from the event loop, so the
    // owner always learns of it after start() has returned.
    m_connecting = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    connect(m_connecting.get(), &QSocketNotifier::activated, this, [this] {
        // A connected socket stays writable, so the notifier would otherwise fire again and again.
        m_connecting->setEnabled(false);
        int error = 0;
        socklen_t length = sizeof(error);
        // Becoming writable only means that the attempt is over. SO_ERROR tells how it went, a
        // refusal included.
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(false);
            return;
        }
        handleConnected();
    });
}

void IPCxTCPClient::handleConnected()
{
    const std::optional<uid_t> owner = dmr::SocketOwner::ofListener(m_fd);
    // An empty optional equals no uid, so a listener whose owner cannot be found is turned away
    // too.
    if (owner != ::geteuid()) {
        // Set without going through close(), so foreignListener is the only report and
        // connectionClosed stays silent.
        m_closed = true;
        release();
        const QString port = QStringLiteral("127.0.0.1:%1").arg(m_port);
        m_delegate.foreignListener(
            owner ? QStringLiteral("The command-line port %1 is held by a program of another user (uid %2), not by "
                                   "your Dismora; nothing was sent to it.")
                        .arg(port)
                        .arg(*owner)
                  : QStringLiteral("Could not tell whose program holds the command-line port %1; nothing was sent "
                                   "to it.")
                        .arg(port));
        return;
    }
    // In place before connectionReady, so replies are already watched for when the delegate sends
    // its request.
    m_reading = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_reading.get(), &QSocketNotifier::activated, this, &IPCxTCPClient::handleReadable);
    m_delegate.connectionReady();
}

void IPCxTCPClient::handleReadable()
{
    QByteArray received;
    char buffer[65536];
    // Reads until the socket is drained, so the delegate gets one message per wake-up however many
    // reads it took.
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!received.isEmpty())
                m_delegate.messageReceived(received);
            return;
        }
        // The peer closing after its replies is the normal end of the stream;
        // a reset after them ends it just as well.
        if (!received.isEmpty() && !m_closed)
            m_delegate.messageReceived(received);
        // Comes after the last bytes are handed on, so the owner sees the replies before the
        // closing notice.
        close(true);
        return;
    }
}

void IPCxTCPClient::send(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The line feed closes the request for a server that reads by lines.
    bytes.append('\n');
    qsizetype sent = 0;
    // A send may take only part of the bytes; the loop goes on from where it stopped. Without an
    // open socket nothing is sent.
    while (m_fd >= 0 && sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A request is far smaller than the socket's buffer; wait for
            // room rather than drop the rest.
            pollfd writable{m_fd, POLLOUT, 0};
            ::poll(&writable, 1, -1);
            continue;
        }
        QTextStream(stdout) << "Client error sending message: " << QString::fromLocal8Bit(std::strerror(errno))
                            << '\n';
        return;
    }
}

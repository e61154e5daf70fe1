#include "Dismora/ipc/IPCxTCPServer.h"

#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "platform/core/SocketOwner.h"
#include "platform/notify/DelayedCall.h"
#include "util/Clock.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <malloc.h>
#include <poll.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTcpServer, "dismora.ipc.tcp")

namespace {

// What the log keeps of a request: its start, on one line, never more than
// a short line however long the request (a flood of requests must not
// become a flood of log).
QString excerpt(const QString& request)
{
    constexpr int kShown = 80;
    QString shown = request.left(kShown).simplified();
    for (QChar& c : shown) {
        if (!c.isPrint())
            c = u'?';
    }
    if (request.size() > kShown)
        shown += QStringLiteral("... (%1 characters)").arg(request.size());
    return shown;
}

}  // namespace

IPCxTCPServer::IPCxTCPServer(std::uint16_t port, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_listener(new QTcpServer(this))
{
}

IPCxTCPServer::~IPCxTCPServer() = default;

bool IPCxTCPServer::start()
{
    connect(m_listener, &QTcpServer::newConnection, this, &IPCxTCPServer::handleNewConnection);
    if (!m_listener->listen(QHostAddress::LocalHost, m_port)) {
        if (m_listener->serverError() == QAbstractSocket::AddressInUseError)
            qCWarning(lcTcpServer, "The command-line port 127.0.0.1:%u is already in use by another program: "
                                   "DMRCLI cannot reach this Dismora until that program frees it.",
                      unsigned{m_port});
        else
            qCWarning(lcTcpServer) << "Server not started on port" << m_port << m_listener->errorString();
        return false;
    }
    qCInfo(lcTcpServer) << "Server started on port" << serverPort();
    return true;
}

std::uint16_t IPCxTCPServer::serverPort() const
{
    return m_listener->serverPort();
}

void IPCxTCPServer::handleNewConnection()
{
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Another user's process gets nothing: no answer, no place, no count.
        if (!fromOwnUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that has just closed its side may not have been noticed
        // yet; the next tool run must not be refused for it.
        if (m_client && heldClientClosed())
            removeConnection();
        if (m_client) {
            refuseSecondClient(socket);
            continue;
        }
        m_client.emplace(socket, ++m_clientSerial);
        // Requests are read as the held ones are done: a flood stays in the
        // kernel's buffers, not in this process.
        socket->setReadBufferSize(IPCRequestFramer::kMaxRequestBytes);
        connect(socket, &QTcpSocket::readyRead, this, &IPCxTCPServer::receiveOnConnection);
        connect(socket, &QTcpSocket::disconnected, this, &IPCxTCPServer::removeConnection);
        restartIdleTime();
        qCDebug(lcTcpServer) << "Client connected:" << socket->peerAddress().toString() << socket->peerPort();
        IPCServerManager::sharedManager().writeClientsCountToCLI(clientCount());
        QMetaObject::invokeMethod(this, [this] {
            if (m_delegate)
                m_delegate->clientConnectedWithConnection();
        }, Qt::QueuedConnection);
    }
}

bool IPCxTCPServer::fromOwnUser(QTcpSocket* socket) const
{
    const std::optional<uid_t> owner = dmr::SocketOwner::ofConnectedPeer(static_cast<int>(socket->socketDescriptor()));
    if (owner == ::geteuid())
        return true;
    if (owner)
        qCWarning(lcTcpServer, "Connection of another user (uid %u) refused", unsigned{*owner});
    else
        qCWarning(lcTcpServer, "Connection refused: its owner could not be found");
    return false;
}

void IPCxTCPServer::refuseSecondClient(QTcpSocket* socket)
{
    qCInfo(lcTcpServer, "Already Max number of client/s are connected.");
    const auto reply = QVGenericHelper::encodeDictionaryToJSON(
        {{QStringLiteral("STATUS"), QStringLiteral("ERROR")},
         {QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_MESSAGE_ONLY_ONE_INSTANCE")}});
    sendOnConnection(socket, reply.value_or(QString()));
    // Its bytes are never read; it only waits to be closed.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    dmr::DelayedCall::after(kRefusedCloseMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

bool IPCxTCPServer::heldClientClosed() const
{
    // The peer's end of stream shows here even while its last bytes wait
    // unread behind a request in progress.
    const qintptr fd = m_client->socket->socketDescriptor();
    pollfd p{static_cast<int>(fd), POLLRDHUP, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void IPCxTCPServer::receiveOnConnection()
{
    if (!m_client || m_client->requestRunning || !m_client->queue.isEmpty())
        return;
    QList<QByteArray> requests;
    switch (m_client->framer.append(m_client->socket->readAll(), &requests)) {
    case IPCRequestFramer::Result::Taken: break;
    case IPCRequestFramer::Result::TooLong:
        // A request this long is no request of the tool; the stream cannot be
        // resynchronised, so the client is let go and the server carries on.
        qCWarning(lcTcpServer) << "Request over" << IPCRequestFramer::kMaxRequestBytes << "bytes; client closed";
        closeClient();
        return;
    case IPCRequestFramer::Result::NotRequest:
        // A browser's request to this port, or any other stranger's: what
        // it sends is never run, nor anything after it.
        qCWarning(lcTcpServer, "Bytes that are no request of the command-line protocol; client closed");
        closeClient();
        return;
    }
    m_client->queue = requests;
    handNextRequest();
}

void IPCxTCPServer::handNextRequest()
{
    if (!m_client || m_client->requestRunning)
        return;
    if (m_client->queue.isEmpty()) {
        if (m_client->socket->bytesAvailable() > 0)
            receiveOnConnection();
        return;
    }
    // A client that has gone is told nothing, so nothing more is run for it.
    if (heldClientClosed()) {
        removeConnection();
        return;
    }
    m_client->requestRunning = true;
    const QString text = QString::fromUtf8(m_client->queue.takeFirst());
    qCInfo(lcTcpServer, "Server received: %s", qPrintable(excerpt(text)));
    const std::uint64_t serial = m_client->serial;
    QMetaObject::invokeMethod(this, [this, text, serial] {
        if (!m_client || serial != m_client->serial)
            return;
        QPointer<IPCxTCPServer> self(this);
        m_currentHold = RequestHold(new std::uint64_t(serial), [self](const std::uint64_t* client) {
            const std::uint64_t done = *client;
            delete client;
            if (self)
                QMetaObject::invokeMethod(self, [self, done] { if (self) self->requestDone(done); },
                                          Qt::QueuedConnection);
        });
        if (m_delegate)
            m_delegate->messageReceivedFromClientWithMessage(text);
        m_currentHold.reset();
    }, Qt::QueuedConnection);
}

void IPCxTCPServer::requestDone(std::uint64_t client)
{
    if (!m_client || client != m_client->serial)
        return;
    m_client->requestRunning = false;
    restartIdleTime();
    handNextRequest();
}

IPCxTCPServer::ReplyTicket IPCxTCPServer::owesReply(std::chrono::milliseconds wait)
{
    if (!m_client)
        return {};
    m_client->owed = std::make_shared<OwedReply>(OwedReply{dmr::clock().now() + wait});
    return m_client->owed;
}

void IPCxTCPServer::restartIdleTime()
{
    if (!m_client)
        return;
    m_client->activeAt = dmr::clock().now();
    if (!m_client->idleCheckDue)
        checkIdleTimeIn(std::chrono::milliseconds(kIdleCloseMs));
}

void IPCxTCPServer::checkIdleTimeIn(std::chrono::milliseconds wait)
{
    m_client->idleCheckDue = true;
    const std::uint64_t serial = m_client->serial;
    dmr::DelayedCall::after(static_cast<int>(wait.count()), m_client->socket, [this, serial] {
        if (!m_client || serial != m_client->serial)
            return;
        m_client->idleCheckDue = false;
        checkIdleTime();
    });
}

void IPCxTCPServer::checkIdleTime()
{
    // A request in progress restarts the idle time when it is done.
    if (m_client->requestRunning || !m_client->queue.isEmpty())
        return;
    const auto now = dmr::clock().now();
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_client->activeAt);
    if (idle.count() < kIdleCloseMs) {
        checkIdleTimeIn(std::chrono::milliseconds(kIdleCloseMs) - idle);
        return;
    }
    const bool owed = m_client->owed && now < m_client->owed->until;
    if (owed || (m_outputToCome && m_outputToCome())) {
        restartIdleTime();
        return;
    }
    qCInfo(lcTcpServer, "No request within %d ms; client closed", kIdleCloseMs);
    closeClient();
}

void IPCxTCPServer::closeClient()
{
    if (!m_client)
        return;
    // What it did not read goes with it.
    m_client->socket->abort();
    removeConnection();
}

void IPCxTCPServer::removeConnection()
{
    if (!m_client)
        return;
    QTcpSocket* socket = m_client->socket;
    m_client.reset();
    socket->disconnect(this);
    socket->deleteLater();
    qCDebug(lcTcpServer, "Server connection closed");
    IPCServerManager::sharedManager().writeClientsCountToCLI(clientCount());
    QMetaObject::invokeMethod(this, [this] {
        if (m_delegate)
            m_delegate->clientDisconnectedWithConnection();
    }, Qt::QueuedConnection);
}

void IPCxTCPServer::sendMessageWithMessage(const QString& message)
{
    // Always queued, also from the server's own thread, so that replies of
    // the main thread and of the update worker leave in the order they were
    // made and the held connection is only ever touched here.
    QMetaObject::invokeMethod(this, [this, message] { sendToClient(message); }, Qt::QueuedConnection);
}

void IPCxTCPServer::sendOwedReply(const QString& message, const ReplyTicket& ticket)
{
    QMetaObject::invokeMethod(this, [this, message, ticket] {
        // The ticket's reply is gone with the client that was owed it, or has
        // left already: whoever is held now asked for none of it.
        const std::shared_ptr<OwedReply> owed = ticket.lock();
        if (!owed || !m_client || m_client->owed != owed) {
            qCDebug(lcTcpServer, "A reply owed to a client that has gone or been answered; dropped");
            return;
        }
        m_client->owed.reset();
        sendToClient(message);
    }, Qt::QueuedConnection);
}

void IPCxTCPServer::sendToClient(const QString& message)
{
    if (!m_client) {
        qCDebug(lcTcpServer, "No CLI app clients are connected.");
        return;
    }
    sendOnConnection(m_client->socket, message);
    if (m_client->socket->bytesToWrite() > kMaxUnsentBytes) {
        qCWarning(lcTcpServer, "Over %lld bytes of replies left unread; client closed",
                  static_cast<long long>(kMaxUnsentBytes));
        closeClient();
        // Its replies lay in small blocks among everything else on the heap;
        // the pages they freed go back to the system, not kept as a high
        // water mark that the next such client would raise again.
        ::malloc_trim(0);
        return;
    }
    // The client gets its time to read a reply and send the next request.
    restartIdleTime();
}

void IPCxTCPServer::sendOnConnection(QTcpSocket* socket, const QString& message)
{
    QByteArray bytes = message.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    if (socket->write(bytes) != bytes.size())
        qCWarning(lcTcpServer) << "Server error sending response:" << socket->errorString();
    socket->flush();
}

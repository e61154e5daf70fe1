#include "Dismora/ipc/IPCxTCPServer.h"

#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "platform/core/SocketOwner.h"
#include "platform/notify/DelayedCall.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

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
        if (m_connection && heldClientClosed())
            removeConnection();
        if (m_connection) {
            refuseSecondClient(socket);
            continue;
        }
        m_connection = socket;
        ++m_clientSerial;
        m_framer.clear();
        m_queue.clear();
        m_requestRunning = false;
        // Requests are read as the held ones are done: a flood stays in the
        // kernel's buffers, not in this process.
        socket->setReadBufferSize(IPCRequestFramer::kMaxRequestBytes);
        connect(socket, &QTcpSocket::readyRead, this, &IPCxTCPServer::receiveOnConnection);
        connect(socket, &QTcpSocket::disconnected, this, &IPCxTCPServer::removeConnection);
        restartIdleTime();
        qCInfo(lcTcpServer) << "Client connected:" << socket->peerAddress().toString() << socket->peerPort();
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
    const qintptr fd = m_connection->socketDescriptor();
    pollfd p{static_cast<int>(fd), POLLRDHUP, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void IPCxTCPServer::receiveOnConnection()
{
    QTcpSocket* socket = m_connection;
    if (!socket || m_requestRunning || !m_queue.isEmpty())
        return;
    QList<QByteArray> requests;
    switch (m_framer.append(socket->readAll(), &requests)) {
    case IPCRequestFramer::Result::Taken: break;
    case IPCRequestFramer::Result::TooLong:
        // A request this long is no request of the tool; the stream cannot be
        // resynchronised, so the client is let go and the server carries on.
        qCWarning(lcTcpServer) << "Request over" << IPCRequestFramer::kMaxRequestBytes << "bytes; client closed";
        socket->abort();
        removeConnection();
        return;
    case IPCRequestFramer::Result::NotRequest:
        // A browser's request to this port, or any other stranger's: what
        // it sends is never run, nor anything after it.
        qCWarning(lcTcpServer, "Bytes that are no request of the command-line protocol; client closed");
        socket->abort();
        removeConnection();
        return;
    }
    m_queue = requests;
    handNextRequest();
}

void IPCxTCPServer::handNextRequest()
{
    if (!m_connection || m_requestRunning)
        return;
    if (m_queue.isEmpty()) {
        if (m_connection->bytesAvailable() > 0)
            receiveOnConnection();
        return;
    }
    // A client that has gone is told nothing, so nothing more is run for it.
    if (heldClientClosed()) {
        removeConnection();
        return;
    }
    m_requestRunning = true;
    const QString text = QString::fromUtf8(m_queue.takeFirst());
    qCInfo(lcTcpServer, "Server received: %s", qPrintable(excerpt(text)));
    const std::uint64_t serial = m_clientSerial;
    QMetaObject::invokeMethod(this, [this, text, serial] {
        if (serial != m_clientSerial || !m_connection)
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
    if (client != m_clientSerial)
        return;
    m_requestRunning = false;
    restartIdleTime();
    handNextRequest();
}

void IPCxTCPServer::restartIdleTime()
{
    if (!m_connection)
        return;
    const std::uint64_t start = ++m_idleStart;
    dmr::DelayedCall::after(kIdleCloseMs, m_connection, [this, start] {
        // A request in progress restarts the idle time when it is done.
        if (start != m_idleStart || !m_connection || m_requestRunning || !m_queue.isEmpty())
            return;
        if (m_outputToCome && m_outputToCome()) {
            restartIdleTime();
            return;
        }
        qCInfo(lcTcpServer, "No request within %d ms; client closed", kIdleCloseMs);
        m_connection->abort();
        removeConnection();
    });
}

void IPCxTCPServer::removeConnection()
{
    QTcpSocket* socket = m_connection;
    if (!socket)
        return;
    m_connection = nullptr;
    m_framer.clear();
    m_queue.clear();
    m_requestRunning = false;
    socket->disconnect(this);
    socket->deleteLater();
    qCInfo(lcTcpServer, "Server connection closed");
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
    QMetaObject::invokeMethod(this, [this, message] {
        if (!m_connection) {
            qCInfo(lcTcpServer, "No CLI app clients are connected.");
            return;
        }
        sendOnConnection(m_connection, message);
        // The client gets its time to read a reply and send the next request.
        restartIdleTime();
    }, Qt::QueuedConnection);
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

#include "Dismora/ipc/IPCxTCPServer.h"

#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "platform/notify/DelayedCall.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcTcpServer, "dismora.ipc.tcp")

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
        // A client that has just closed its side may not have been noticed
        // yet; the next tool run must not be refused for it.
        if (m_connection && heldClientClosed()) {
            receiveOnConnection();
            removeConnection();
        }
        if (m_connection) {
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
            continue;
        }
        m_connection = socket;
        m_framer.clear();
        connect(socket, &QTcpSocket::readyRead, this, &IPCxTCPServer::receiveOnConnection);
        connect(socket, &QTcpSocket::disconnected, this, &IPCxTCPServer::removeConnection);
        qCInfo(lcTcpServer) << "Client connected:" << socket->peerAddress().toString() << socket->peerPort();
        IPCServerManager::sharedManager().writeClientsCountToCLI(clientCount());
        QMetaObject::invokeMethod(this, [this] {
            if (m_delegate)
                m_delegate->clientConnectedWithConnection();
        }, Qt::QueuedConnection);
    }
}

bool IPCxTCPServer::heldClientClosed() const
{
    char byte = 0;
    const qintptr fd = m_connection->socketDescriptor();
    return fd >= 0 && ::recv(static_cast<int>(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void IPCxTCPServer::receiveOnConnection()
{
    QTcpSocket* socket = m_connection;
    if (!socket)
        return;
    QList<QByteArray> requests;
    if (!m_framer.append(socket->readAll(), &requests)) {
        // A request this long is no request of the tool; the stream cannot be
        // resynchronised, so the client is let go and the server carries on.
        qCWarning(lcTcpServer) << "Request over" << IPCRequestFramer::kMaxRequestBytes << "bytes; client closed";
        socket->abort();
        removeConnection();
        return;
    }
    for (const QByteArray& request : requests) {
        const QString text = QString::fromUtf8(request);
        qCInfo(lcTcpServer) << "Server received:" << text;
        QMetaObject::invokeMethod(this, [this, text] {
            if (m_delegate)
                m_delegate->messageReceivedFromClientWithMessage(text);
        }, Qt::QueuedConnection);
    }
}

void IPCxTCPServer::removeConnection()
{
    QTcpSocket* socket = m_connection;
    if (!socket)
        return;
    m_connection = nullptr;
    m_framer.clear();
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

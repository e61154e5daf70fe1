#include "DMRCLI/IPCxTCPClient.h"

#include "platform/core/SocketOwner.h"

#include <QHostAddress>
#include <QTextStream>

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
    m_socket.disconnect(this);
}

void IPCxTCPClient::start()
{
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        const std::optional<uid_t> owner = dmr::SocketOwner::ofListener(static_cast<int>(m_socket.socketDescriptor()));
        if (owner == ::geteuid()) {
            m_delegate.connectionReady();
            return;
        }
        m_closed = true;
        m_socket.disconnect(this);
        m_socket.abort();
        const QString port = QStringLiteral("127.0.0.1:%1").arg(m_port);
        m_delegate.foreignListener(
            owner ? QStringLiteral("The command-line port %1 is held by a program of another user (uid %2), not by "
                                   "your Dismora; nothing was sent to it.")
                        .arg(port)
                        .arg(*owner)
                  : QStringLiteral("Could not tell whose program holds the command-line port %1; nothing was sent "
                                   "to it.")
                        .arg(port));
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_delegate.messageReceived(m_socket.readAll()); });
    const auto closed = [this](bool endOfStream) {
        if (m_closed)
            return;
        m_closed = true;
        m_delegate.connectionClosed(endOfStream);
    };
    connect(&m_socket, &QTcpSocket::disconnected, this, [this, closed] {
        if (m_socket.bytesAvailable() > 0)
            m_delegate.messageReceived(m_socket.readAll());
        closed(true);
    });
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this, closed](QAbstractSocket::SocketError error) {
        // The peer closing after its replies is the normal end of the stream.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            closed(false);
    });
    m_socket.connectToHost(QHostAddress::LocalHost, m_port);
}

void IPCxTCPClient::send(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The line feed closes the request for a server that reads by lines.
    bytes.append('\n');
    if (m_socket.write(bytes) != bytes.size())
        QTextStream(stdout) << "Client error sending message: " << m_socket.errorString() << '\n';
    m_socket.flush();
}

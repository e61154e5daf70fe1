#include "DMRCLI/IPCxTCPClient.h"

#include <QHostAddress>
#include <QTextStream>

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
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_delegate.connectionReady(); });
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

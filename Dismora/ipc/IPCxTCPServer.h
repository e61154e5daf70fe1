#pragma once

#include "Dismora/ipc/IPCRequestFramer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

#include <QTcpServer>
#include <QTcpSocket>

// What the server tells its owner; called on the server's thread.
class IPCxTCPServerDelegate {
public:
    virtual ~IPCxTCPServerDelegate() = default;
    virtual void clientConnectedWithConnection() = 0;
    virtual void clientDisconnectedWithConnection() = 0;
    virtual void messageReceivedFromClientWithMessage(const QString& message) = 0;
    virtual void clientAlreadyConnected() = 0;
};

// The loopback listener of the command-line protocol. It holds one client
// at a time; a second one gets the one-instance reply and is closed 2.0 s
// later. Every reply ends with a line feed, so a client can tell two
// replies from one read apart.
class IPCxTCPServer : public QObject {
    Q_OBJECT
public:
    explicit IPCxTCPServer(std::uint16_t port, QObject* parent = nullptr);
    ~IPCxTCPServer() override;

    bool start();
    // The bound port (the asked one, or the one the system chose for 0).
    std::uint16_t serverPort() const;
    void setDelegate(IPCxTCPServerDelegate* delegate) { m_delegate = delegate; }
    int clientCount() const { return m_connection ? 1 : 0; }

    // Any thread: the send runs on the server's thread, in call order.
    void sendMessageWithMessage(const QString& message);

    static constexpr int kRefusedCloseMs = 2000;

private:
    void handleNewConnection();
    void receiveOnConnection();
    void removeConnection();
    bool heldClientClosed() const;
    void sendOnConnection(QTcpSocket* socket, const QString& message);

    std::uint16_t m_port;
    QTcpServer* m_listener;
    QPointer<QTcpSocket> m_connection;
    IPCRequestFramer m_framer;
    IPCxTCPServerDelegate* m_delegate = nullptr;
};

#pragma once

#include "Dismora/ipc/IPCRequestFramer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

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

// The loopback listener of the command-line protocol. Only a client of this
// process's own user is served; any other connection is closed unanswered,
// and so is one whose bytes are not request objects (a web page's HTTP
// request, any stray text), before anything it sent is run. It holds one
// client at a time; a second one gets the one-instance reply and is closed
// 2.0 s later. A held client with no request in progress is closed once it
// has been idle for kIdleCloseMs (since it connected, its last request was
// done or its last reply left); a request begun and not ended does not
// count as one, a firmware update still to report counts as one in
// progress. The held client's requests are handed on one at a time,
// each once the one before is done, and none after the client has gone.
// Every reply ends with a line feed, so a client can tell two replies from
// one read apart.
class IPCxTCPServer : public QObject {
    Q_OBJECT
public:
    explicit IPCxTCPServer(std::uint16_t port, QObject* parent = nullptr);
    ~IPCxTCPServer() override;

    bool start();
    // The bound port (the asked one, or the one the system chose for 0).
    std::uint16_t serverPort() const;
    void setDelegate(IPCxTCPServerDelegate* delegate) { m_delegate = delegate; }
    // Asked on the server's thread: whether replies are still to come that
    // no request of the held client waits for (the progress of a firmware
    // update); meanwhile the held client is not idle.
    void setOutputToCome(std::function<bool()> outputToCome) { m_outputToCome = std::move(outputToCome); }
    int clientCount() const { return m_connection ? 1 : 0; }

    // Any thread: the send runs on the server's thread, in call order.
    void sendMessageWithMessage(const QString& message);

    // A request is done when its handler returns, unless the handler keeps
    // a hold on it for work that goes on after (off the interface thread):
    // then it is done when the last copy of the hold goes, on the server's
    // thread. Empty outside a handler.
    using RequestHold = std::shared_ptr<const std::uint64_t>;
    RequestHold holdRequest() const { return m_currentHold; }
    // Whether the client that made the held request is still the one held.
    bool stillHeld(const RequestHold& hold) const { return hold && m_connection && *hold == m_clientSerial; }

    static constexpr int kRefusedCloseMs = 2000;
    static constexpr int kIdleCloseMs = 5000;

private:
    void handleNewConnection();
    bool fromOwnUser(QTcpSocket* socket) const;
    void refuseSecondClient(QTcpSocket* socket);
    void receiveOnConnection();
    void handNextRequest();
    void requestDone(std::uint64_t client);
    void removeConnection();
    // Starts the idle time afresh: the held client is closed kIdleCloseMs
    // from now unless something happens on its connection before.
    void restartIdleTime();
    bool heldClientClosed() const;
    void sendOnConnection(QTcpSocket* socket, const QString& message);

    std::uint16_t m_port;
    QTcpServer* m_listener;
    QPointer<QTcpSocket> m_connection;
    IPCRequestFramer m_framer;
    IPCxTCPServerDelegate* m_delegate = nullptr;
    std::function<bool()> m_outputToCome;
    // Counts the clients held so far; the held one's number tells its work
    // from that of a client before it.
    std::uint64_t m_clientSerial = 0;
    // Counts the moments the idle time started afresh, for every client;
    // only the last one's close may happen.
    std::uint64_t m_idleStart = 0;
    bool m_requestRunning = false;
    QList<QByteArray> m_queue;
    RequestHold m_currentHold;
};

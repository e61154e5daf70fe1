#pragma once

#include "Dismora/ipc/IPCRequestFramer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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
// count as one, a reply owed to it or a firmware update still to report
// counts as one in progress (owesReply). A held client that does not read
// its replies is closed once more than kMaxUnsentBytes of them wait to
// leave. The held client's requests are handed on one at a time, each once
// the one before is done, and none after the client has gone. Every reply
// ends with a line feed, so a client can tell two replies from one read
// apart.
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
    int clientCount() const { return m_client ? 1 : 0; }

    // Any thread: the send runs on the server's thread, in call order.
    void sendMessageWithMessage(const QString& message);

    // A reply the held client is owed after its request is done (a monitor's
    // values, once its agent answers). It lives with that client: it goes
    // when the client goes, and a reply sent against it then reaches nobody.
    struct OwedReply {
        std::chrono::steady_clock::time_point until;
    };
    using ReplyTicket = std::weak_ptr<OwedReply>;
    // In a request's handler: the held client is owed a reply; until it
    // leaves (sendOwedReply), or for at most wait, the client is not idle.
    // Empty without a held client.
    ReplyTicket owesReply(std::chrono::milliseconds wait);
    // Any thread, in call order with the other sends: the reply reaches the
    // client it was owed to while that client is held and still owed it
    // (once); otherwise it is dropped.
    void sendOwedReply(const QString& message, const ReplyTicket& ticket);

    // A request is done when its handler returns, unless the handler keeps
    // a hold on it for work that goes on after (off the interface thread):
    // then it is done when the last copy of the hold goes, on the server's
    // thread. Empty outside a handler.
    using RequestHold = std::shared_ptr<const std::uint64_t>;
    RequestHold holdRequest() const { return m_currentHold; }
    // Whether the client that made the held request is still the one held.
    bool stillHeld(const RequestHold& hold) const { return hold && m_client && *hold == m_client->serial; }

    static constexpr int kRefusedCloseMs = 2000;
    static constexpr int kIdleCloseMs = 5000;
    // What a held client may leave unread in this process, beyond what the
    // kernel's socket buffers already hold for it. The longest reply stream
    // the tool reads is a firmware update's progress: about 90 bytes a
    // report, one per flash page at worst, some 65,000 reports (under 6 MiB)
    // for a 16 MiB image. The tool reads as the replies come, so its replies
    // never wait here; even a tool stopped for the whole of an update stays
    // under this bound. Past it the client reads nothing (a script that only
    // sends), and holding its replies would grow this process without end.
    static constexpr qint64 kMaxUnsentBytes = 16 * 1024 * 1024;

private:
    // The held client and everything that is its own; it goes in one piece
    // when the client goes (removeConnection).
    struct Client {
        Client(QTcpSocket* connection, std::uint64_t number)
            : socket(connection)
            , serial(number)
        {
        }
        QTcpSocket* socket;
        // The clients held so far, this one included: its number tells its
        // work from that of a client before it.
        std::uint64_t serial;
        IPCRequestFramer framer;
        QList<QByteArray> queue;
        bool requestRunning = false;
        // The reply it is owed, if any; it keeps the client from being idle
        // until it leaves or its wait is over.
        std::shared_ptr<OwedReply> owed;
        // When its idle time last started afresh.
        std::chrono::steady_clock::time_point activeAt;
        // Whether a look at its idle time is due: one at a time, however
        // many requests and replies pass meanwhile.
        bool idleCheckDue = false;
    };

    void handleNewConnection();
    bool fromOwnUser(QTcpSocket* socket) const;
    void refuseSecondClient(QTcpSocket* socket);
    void receiveOnConnection();
    void handNextRequest();
    void requestDone(std::uint64_t client);
    // Lets the held client go: closes its connection and drops its state.
    void closeClient();
    void removeConnection();
    // Starts the idle time afresh: the held client is closed kIdleCloseMs
    // from now unless something happens on its connection before.
    void restartIdleTime();
    void checkIdleTimeIn(std::chrono::milliseconds wait);
    void checkIdleTime();
    bool heldClientClosed() const;
    void sendToClient(const QString& message);
    void sendOnConnection(QTcpSocket* socket, const QString& message);

    std::uint16_t m_port;
    QTcpServer* m_listener;
    std::optional<Client> m_client;
    IPCxTCPServerDelegate* m_delegate = nullptr;
    std::function<bool()> m_outputToCome;
    std::uint64_t m_clientSerial = 0;
    RequestHold m_currentHold;
};

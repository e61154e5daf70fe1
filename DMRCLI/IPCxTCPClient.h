#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

// The tool's end of the connection to Dismora: one request out, every
// receive handed on as it comes, and one closed notice when the connection
// is refused, fails or ends. Nothing is sent to a port whose listener is
// not this user's: another user may have taken Dismora's port.
//
// A plain loopback socket watched by the event loop: the tool needs nothing
// of a network stack beyond it, and every library it loads is paid for on
// each run.
class IPCxTCPClient : public QObject {
    Q_OBJECT
public:
    struct Delegate {
        std::function<void()> connectionReady;
        std::function<void(const QByteArray& bytes)> messageReceived;
        std::function<void(bool endOfStream)> connectionClosed;
        // The listener is not this user's; why, for the user. The connection
        // is closed and nothing else is reported.
        std::function<void(const QString& why)> foreignListener;
    };

    IPCxTCPClient(std::uint16_t port, Delegate delegate, QObject* parent = nullptr);
    // Tells the delegate nothing more: the socket going away with this object
    // is no news to an owner that is itself being destroyed.
    ~IPCxTCPClient() override;
    void start();
    void send(const QString& text);

private:
    void handleConnected();
    void handleReadable();
    void close(bool endOfStream);
    void release();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_connecting;
    std::unique_ptr<QSocketNotifier> m_reading;
    std::uint16_t m_port;
    Delegate m_delegate;
    bool m_closed = false;
};

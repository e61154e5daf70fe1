#pragma once

#include "Dismora/ipc/IPCxTCPServer.h"

#include <QString>

#include <chrono>
#include <memory>

// The process-wide owner of the command-line server; it hands the server's
// events to the command handler.
class IPCServerEngine : public IPCxTCPServerDelegate {
public:
    static IPCServerEngine& sharedInstance();

    // YES once: the server listens on 127.0.0.1 (port IPCEngineConstants::port()).
    bool createTCPServer();
    // Any thread.
    void sendMessageWithMessage(const QString& message);
    // In a request's handler: IPCxTCPServer::owesReply.
    IPCxTCPServer::ReplyTicket owesReply(std::chrono::milliseconds wait);
    // Any thread: IPCxTCPServer::sendOwedReply.
    void sendOwedReply(const QString& message, const IPCxTCPServer::ReplyTicket& ticket);
    IPCxTCPServer* server() const { return m_tcpServer.get(); }
    // The request being handled, kept open for work that outlives its
    // handler (IPCxTCPServer::holdRequest); empty without a server.
    IPCxTCPServer::RequestHold holdRequest() const;
    bool stillHeld(const IPCxTCPServer::RequestHold& hold) const;

    void clientConnectedWithConnection() override;
    void clientDisconnectedWithConnection() override;
    void messageReceivedFromClientWithMessage(const QString& message) override;
    void clientAlreadyConnected() override;

private:
    IPCServerEngine() = default;

    std::unique_ptr<IPCxTCPServer> m_tcpServer;
};

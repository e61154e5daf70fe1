/*
 * Passes traffic both ways between the TCP server and IPCServerManager. The server's delegate
 * events go to the manager, and the manager's replies, tickets and holds go to the server.
 * createTCPServer has to succeed first: without a server, sends are dropped and tickets and holds
 * come back default-built.
 */
#include "Dismora/ipc/IPCServerEngine.h"

#include "Dismora/ipc/IPCEngineConstants.h"
#include "Dismora/ipc/IPCServerManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServerEngine, "dismora.ipc")

IPCServerEngine& IPCServerEngine::sharedInstance()
{
    static IPCServerEngine engine;
    return engine;
}

bool IPCServerEngine::createTCPServer()
{
    if (m_tcpServer) {
        qCInfo(lcServerEngine, "Already TCP Server is created");
        return false;
    }
    // The delegate and the output callback are set before start(), so the first connection already
    // finds them. If start() fails, this local server is destroyed and m_tcpServer stays empty, so
    // a later call can try again.
    auto server = std::make_unique<IPCxTCPServer>(IPCEngineConstants::port());
    server->setDelegate(this);
    server->setOutputToCome([] { return IPCServerManager::sharedManager().outputToCome(); });
    if (!server->start())
        return false;
    m_tcpServer = std::move(server);
    qCInfo(lcServerEngine, "New TCP Server is created");
    return true;
}

void IPCServerEngine::sendMessageWithMessage(const QString& message)
{
    if (m_tcpServer)
        m_tcpServer->sendMessageWithMessage(message);
    else
        qCDebug(lcServerEngine, "No CLI app clients are connected.");
}

IPCxTCPServer::ReplyTicket IPCServerEngine::owesReply(std::chrono::milliseconds wait)
{
    return m_tcpServer ? m_tcpServer->owesReply(wait) : IPCxTCPServer::ReplyTicket();
}

void IPCServerEngine::sendOwedReply(const QString& message, const IPCxTCPServer::ReplyTicket& ticket)
{
    if (m_tcpServer)
        m_tcpServer->sendOwedReply(message, ticket);
}

IPCxTCPServer::RequestHold IPCServerEngine::holdRequest() const
{
    return m_tcpServer ? m_tcpServer->holdRequest() : IPCxTCPServer::RequestHold();
}

bool IPCServerEngine::stillHeld(const IPCxTCPServer::RequestHold& hold) const
{
    // Without a server a hold counts as gone, so the work waiting on it drops its answer.
    return m_tcpServer && m_tcpServer->stillHeld(hold);
}

void IPCServerEngine::clientConnectedWithConnection()
{
    IPCServerManager::sharedManager().clientConnected();
}

void IPCServerEngine::clientDisconnectedWithConnection()
{
    IPCServerManager::sharedManager().clientDisconnected();
}

void IPCServerEngine::messageReceivedFromClientWithMessage(const QString& message)
{
    IPCServerManager::sharedManager().messageReceivedFromClientWithMessage(message);
}

void IPCServerEngine::clientAlreadyConnected()
{
    IPCServerManager::sharedManager().clientAlreadyConnected();
}

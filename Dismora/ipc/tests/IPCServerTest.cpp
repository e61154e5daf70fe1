// The command-line server's transport on a free loopback port: one held
// client, the refusal of a second one on the clock, another user's client,
// a client that sends no whole request in time, requests cut or joined by
// TCP and handed on one at a time, an oversized request, a client that
// leaves mid-request, and replies sent from another thread.
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/ipc/IPCxTCPServer.h"
#include "platform/core/tests/OtherUser.h"
#include "platform/core/tests/TempTree.h"
#include "shared/PlistFile.h"
#include "testsupport/QtTestApp.h"
#include "util/Clock.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

struct Recorder : IPCxTCPServerDelegate {
    void clientConnectedWithConnection() override { ++connected; }
    void clientDisconnectedWithConnection() override { ++disconnected; }
    void messageReceivedFromClientWithMessage(const QString& m) override
    {
        messages.append(m);
        // Work that goes on after the handler: the request stays open.
        if (holdRequests)
            held = server->holdRequest();
    }
    void clientAlreadyConnected() override {}
    int connected = 0;
    int disconnected = 0;
    QStringList messages;
    IPCxTCPServer* server = nullptr;
    bool holdRequests = false;
    IPCxTCPServer::RequestHold held;
};

class IPCServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        tree.setEnv("HOME", tree.root().c_str());
        tree.setEnv("XDG_DATA_HOME", nullptr);
        server = std::make_unique<IPCxTCPServer>(0);
        server->setDelegate(&recorder);
        recorder.server = server.get();
        ASSERT_TRUE(server->start());
    }

    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->serverPort());
        QTcpSocket* s = socket.get();
        EXPECT_TRUE(spinUntil([s] { return s->state() == QAbstractSocket::ConnectedState; }));
        return socket;
    }

    static QByteArray readLine(QTcpSocket* socket)
    {
        spinUntil([socket] { return socket->canReadLine(); });
        return socket->readLine();
    }

    static int clientCountTracker()
    {
        return PlistFile::getDataFromPath(IPCServerManager::clientCountTrackerFile(),
                                          QStringLiteral("JSON_KEY_MESSAGE_TOTAL_CLIENT_COUNT"))
            .toInt();
    }

    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clock{manual};
    TempTree tree;
    Recorder recorder;
    std::unique_ptr<IPCxTCPServer> server;
};

TEST_F(IPCServerTest, SecondClientIsRefusedAndClosedTwoSecondsLater)
{
    auto first = connectClient();
    ASSERT_TRUE(spinUntil([this] { return recorder.connected == 1; }));
    EXPECT_EQ(clientCountTracker(), 1);

    auto second = connectClient();
    EXPECT_EQ(readLine(second.get()), QByteArray(R"({"MESSAGE":"JSON_KEY_MESSAGE_ONLY_ONE_INSTANCE","STATUS":"ERROR"})"
                                                 "\n"));
    second->write(R"({"commandValue":"ping"})");
    manual->advance(std::chrono::milliseconds(1900));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
    manual->advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(spinUntil([&second] { return second->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(clientCountTracker(), 1);

    // The held client still works; the refused one's bytes were never read.
    first->write(R"({"commandValue":"list"})");
    ASSERT_TRUE(spinUntil([this] { return recorder.messages.size() == 1; }));
    EXPECT_EQ(recorder.messages.front(), QStringLiteral(R"({"commandValue":"list"})"));
    first->disconnectFromHost();
    EXPECT_TRUE(spinUntil([this] { return recorder.disconnected == 1; }));
    EXPECT_EQ(clientCountTracker(), 0);
}

TEST_F(IPCServerTest, RequestsAreFramedByTheirJsonValue)
{
    const struct {
        const char* name;
        std::vector<QByteArray> writes;
        QStringList expected;
    } cases[] = {
        {"split across two writes", {R"({"commandValue":)", R"("ping"})"}, {R"({"commandValue":"ping"})"}},
        {"two in one write", {R"({"commandValue":"ping"}{"commandValue":"list"})"},
         {R"({"commandValue":"ping"})", R"({"commandValue":"list"})"}},
        {"pretty-printed with a line feed", {"{\n    \"commandValue\": \"a}\"\n}\n"},
         {"{\n    \"commandValue\": \"a}\"\n}"}},
        {"a JSON array", {"[1,2]"}, {"[1,2]"}},
        {"a bare word", {"brightness"}, {"brightness"}},
        {"white space alone is no request", {"\f\v \f", R"({"commandValue":"ping"})"}, {R"({"commandValue":"ping"})"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        auto client = connectClient();
        for (const QByteArray& bytes : c.writes) {
            client->write(bytes);
            client->flush();
            spinUntil([] { return false; }, 30);
        }
        EXPECT_TRUE(spinUntil([this, &c] { return recorder.messages.size() >= c.expected.size(); }));
        EXPECT_EQ(recorder.messages, c.expected);
        client->disconnectFromHost();
        const bool settled = spinUntil([this] { return server->clientCount() == 0; });
        EXPECT_TRUE(settled);
        if (!settled)
            continue;
    }
}

TEST_F(IPCServerTest, OversizedRequestIsRefusedAndTheServerStaysUp)
{
    auto client = connectClient();
    client->write(QByteArray("{\"commandValue\":\"") + QByteArray(70000, 'x'));
    EXPECT_TRUE(spinUntil([&client] { return client->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(recorder.messages.isEmpty());
    EXPECT_EQ(clientCountTracker(), 0);

    auto next = connectClient();
    next->write(R"({"commandValue":"ping"})");
    EXPECT_TRUE(spinUntil([this] { return recorder.messages.size() == 1; }));
}

TEST_F(IPCServerTest, ClientLeavingMidRequestLeavesNothingBehind)
{
    auto client = connectClient();
    client->write(R"({"commandValue":"pi)");
    client->flush();
    client->disconnectFromHost();
    ASSERT_TRUE(spinUntil([this] { return recorder.disconnected == 1; }));
    EXPECT_TRUE(recorder.messages.isEmpty());

    auto next = connectClient();
    next->write(R"({"commandValue":"ping"})");
    ASSERT_TRUE(spinUntil([this] { return recorder.messages.size() == 1; }));
    EXPECT_EQ(recorder.messages.front(), QStringLiteral(R"({"commandValue":"ping"})"));
}

TEST_F(IPCServerTest, RepliesFromAnyThreadLeaveInOrderEachEndedByALineFeed)
{
    auto client = connectClient();
    ASSERT_TRUE(spinUntil([this] { return server->clientCount() == 1; }));
    std::thread worker([this] {
        for (int i = 0; i < 3; ++i)
            server->sendMessageWithMessage(QStringLiteral(R"({"p":%1})").arg(i));
        server->sendMessageWithMessage(QStringLiteral("{\"p\":3}\n"));
    });
    worker.join();
    QByteArray received;
    ASSERT_TRUE(spinUntil([&] {
        received += client->readAll();
        return received.count('\n') == 4;
    }));
    EXPECT_EQ(received, QByteArray("{\"p\":0}\n{\"p\":1}\n{\"p\":2}\n{\"p\":3}\n"));
}

TEST_F(IPCServerTest, AnotherUsersClientGetsNoAnswerAndChangesNothing)
{
    const std::optional<uid_t> other = OtherUser::unusedId();
    if (!other)
        GTEST_SKIP() << "running a client as another user needs root";
    const std::string requests = R"({"commandValue":"ping"}{"commandValue":"exit"})";
    for (bool ownClientHeld : {false, true}) {
        SCOPED_TRACE(ownClientHeld ? "while this user's client is held" : "while no client is held");
        recorder.messages.clear();
        std::unique_ptr<QTcpSocket> own;
        if (ownClientHeld) {
            const int connected = recorder.connected;
            own = connectClient();
            const bool settled = spinUntil([this, connected] { return recorder.connected == connected + 1; });
            EXPECT_TRUE(settled);
            if (!settled)
                continue;
        }
        const int connectedBefore = recorder.connected;
        const int trackerBefore = clientCountTracker();
        OtherUser foreign = OtherUser::client(*other, server->serverPort(), requests);
        const bool ended = spinUntil([&foreign] { return foreign.ended(); });
        EXPECT_TRUE(ended);
        if (!ended)
            continue;
        EXPECT_EQ(foreign.status(), 0) << "the other user's client did not connect";
        EXPECT_EQ(foreign.reported(), "");
        spinUntil([] { return false; }, 50);
        EXPECT_TRUE(recorder.messages.isEmpty());
        EXPECT_EQ(recorder.connected, connectedBefore);
        EXPECT_EQ(clientCountTracker(), trackerBefore);
        EXPECT_EQ(server->clientCount(), ownClientHeld ? 1 : 0);
        if (own) {
            own->write(R"({"commandValue":"list"})");
            EXPECT_TRUE(spinUntil([this] { return recorder.messages == QStringList{R"({"commandValue":"list"})"}; }));
            own->disconnectFromHost();
            const bool closed = spinUntil([this] { return server->clientCount() == 0; });
            EXPECT_TRUE(closed);
            if (!closed)
                continue;
        }
    }
}

TEST_F(IPCServerTest, ClientWithoutAWholeRequestIsClosedAfterTheIdleTime)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool closed;
    } cases[] = {
        {"silent", {}, true},
        {"half a request", R"({"commandValue":"pi)", true},
        {"a whole request", R"({"commandValue":"ping"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connectClient();
        const bool settled = spinUntil([this] { return server->clientCount() == 1; });
        EXPECT_TRUE(settled);
        if (!settled)
            continue;
        client->write(c.bytes);
        client->flush();
        spinUntil([] { return false; }, 30);
        manual->advance(std::chrono::milliseconds(IPCxTCPServer::kIdleCloseMs - 100));
        spinUntil([] { return false; }, 50);
        EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
        manual->advance(std::chrono::milliseconds(100));
        if (c.closed) {
            EXPECT_TRUE(spinUntil([&client] { return client->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_EQ(server->clientCount(), 0);
            EXPECT_EQ(clientCountTracker(), 0);
        } else {
            spinUntil([] { return false; }, 50);
            EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
            client->disconnectFromHost();
        }
        const bool closed = spinUntil([this] { return server->clientCount() == 0; });
        EXPECT_TRUE(closed);
        if (!closed)
            continue;
    }
    // The place is free again.
    auto next = connectClient();
    EXPECT_TRUE(spinUntil([this] { return server->clientCount() == 1; }));
}

TEST_F(IPCServerTest, RequestsOfOnePacketRunOneAtATimeAndNoneAfterTheClientHasGone)
{
    recorder.holdRequests = true;
    auto client = connectClient();
    client->write(R"({"commandValue":"fwversion"}{"commandValue":"ping"}{"commandValue":"list"})");
    ASSERT_TRUE(spinUntil([this] { return !recorder.messages.isEmpty(); }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.messages, QStringList{R"({"commandValue":"fwversion"})"});
    EXPECT_TRUE(server->stillHeld(recorder.held));

    recorder.held.reset();
    ASSERT_TRUE(spinUntil([this] { return recorder.messages.size() == 2; }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.messages.last(), QStringLiteral(R"({"commandValue":"ping"})"));

    client->disconnectFromHost();
    ASSERT_TRUE(spinUntil([this] { return !server->stillHeld(recorder.held); }));
    recorder.held.reset();
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.messages.size(), 2);
}

}  // namespace

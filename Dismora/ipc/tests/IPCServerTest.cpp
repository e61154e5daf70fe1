// The command-line server's transport on a free loopback port: one held
// client, the refusal of a second one on the clock, another user's client,
// bytes that are no request (a web page's, any stray text), an idle client
// on the clock, requests cut or joined by TCP and handed on one at a time,
// an oversized request, a client that leaves mid-request, a client that
// reads none of its replies, and replies sent from another thread.
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/ipc/IPCxTCPServer.h"
#include "platform/core/tests/OtherUser.h"
#include "platform/core/tests/TempTree.h"
#include "shared/PlistFile.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/TcpState.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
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

    // A client the server holds.
    std::unique_ptr<QTcpSocket> heldClient()
    {
        auto socket = connectClient();
        EXPECT_TRUE(spinUntil([this] { return server->clientCount() == 1; }));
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
    EXPECT_TRUE(runPostedCalls());
    EXPECT_TRUE(dmrtest::stillConnected(*second));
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
    constexpr int kLimit = IPCRequestFramer::kMaxRequestBytes;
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
        {"the tool's form twice in one write", {"{\n    \"commandValue\": \"ping\"\n}\n{\n    \"path\": \"\"\n}\n"},
         {"{\n    \"commandValue\": \"ping\"\n}", "{\n    \"path\": \"\"\n}"}},
        {"a line feed that ends one request and begins the next write", {R"({"commandValue":"ping"})", "\r\n\t {}"},
         {R"({"commandValue":"ping"})", "{}"}},
        {"white space alone is no request", {" \r\n\t ", R"({"commandValue":"ping"})"}, {R"({"commandValue":"ping"})"}},
        {"bytes that are not UTF-8 inside a text", {"{\"commandValue\":\"p\xffng\"}"},
         {QStringLiteral("{\"commandValue\":\"p\uFFFDng\"}")}},
        {"control characters written escaped inside a text", {R"({"setValue":"a\u0000\t\n\u001fb"})"},
         {R"({"setValue":"a\u0000\t\n\u001fb"})"}},
        {"a request of the whole limit", {R"({"setValue":")" + QByteArray(kLimit - 15, 'x') + R"("})"},
         {QString::fromLatin1(R"({"setValue":")" + QByteArray(kLimit - 15, 'x') + R"("})")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        auto client = connectClient();
        for (const QByteArray& bytes : c.writes) {
            client->write(bytes);
            client->flush();
            EXPECT_TRUE(spinUntil([&client] { return dmrtest::takenByPeer(*client); }));
        }
        EXPECT_TRUE(spinUntil([this, &c] { return recorder.messages.size() >= c.expected.size(); }));
        EXPECT_EQ(recorder.messages, c.expected);
        client->disconnectFromHost();
        ASSERT_TRUE(spinUntil([this] { return server->clientCount() == 0; }));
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

TEST_F(IPCServerTest, AClientThatReadsNoRepliesIsClosedOncePastTheBound)
{
    auto client = heldClient();
    // It takes nothing off its connection: the replies fill the kernel's
    // buffers first, then wait in the server.
    client->setReadBufferSize(1);
    const QString reply(64 * 1024 - 1, u'x');
    qint64 sent = 0;
    while (server->clientCount() == 1 && sent < 4 * IPCxTCPServer::kMaxUnsentBytes) {
        server->sendMessageWithMessage(reply);
        sent += reply.size() + 1;
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(server->clientCount(), 0) << sent << " bytes sent";
    // Replies up to the bound are kept: a firmware update's progress to a
    // tool that reads it late reaches it whole.
    EXPECT_GT(sent, IPCxTCPServer::kMaxUnsentBytes);
    // Once it reads, it finds what the kernel held for it, then the end.
    client->setReadBufferSize(0);
    EXPECT_TRUE(spinUntil([&client] {
        client->readAll();
        return client->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(spinUntil([this] { return recorder.disconnected == 1; }));
    EXPECT_EQ(clientCountTracker(), 0);

    // The place is free again.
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
            ASSERT_TRUE(spinUntil([this, connected] { return recorder.connected == connected + 1; }));
        }
        const int connectedBefore = recorder.connected;
        const int trackerBefore = clientCountTracker();
        OtherUser foreign = OtherUser::client(*other, server->serverPort(), requests);
        ASSERT_TRUE(spinUntil([&foreign] { return foreign.ended(); }));
        EXPECT_EQ(foreign.status(), 0) << "the other user's client did not connect";
        EXPECT_EQ(foreign.reported(), "");
        // The server has taken the connection and done with it what it does.
        EXPECT_TRUE(spinUntil([this] { return dmrtest::acceptedAll(server->serverPort()); }));
        EXPECT_TRUE(runPostedCalls());
        EXPECT_TRUE(recorder.messages.isEmpty());
        EXPECT_EQ(recorder.connected, connectedBefore);
        EXPECT_EQ(clientCountTracker(), trackerBefore);
        EXPECT_EQ(server->clientCount(), ownClientHeld ? 1 : 0);
        if (own) {
            own->write(R"({"commandValue":"list"})");
            EXPECT_TRUE(spinUntil([this] { return recorder.messages == QStringList{R"({"commandValue":"list"})"}; }));
            own->disconnectFromHost();
            ASSERT_TRUE(spinUntil([this] { return server->clientCount() == 0; }));
        }
    }
}

TEST_F(IPCServerTest, BytesThatAreNoRequestCloseTheConnectionAndNothingOfThemRuns)
{
    const QByteArray request = R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"37"})";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a web page's POST with the request as its body",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1:8111\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: "
             + QByteArray::number(request.size()) + "\r\nOrigin: http://example.test\r\n\r\n" + request},
        {"a GET with the request in its path", "GET /" + request + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"a WebSocket upgrade",
         "GET /chat HTTP/1.1\r\nHost: 127.0.0.1:8111\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"},
        {"a header line alone", "Content-Type: application/json\r\n\r\n" + request},
        {"text, then a request", "hello " + request},
        {"a request, then text", request + "\nPOST / HTTP/1.1\r\n\r\n"},
        {"a request, text, a request", request + "x" + request},
        {"a JSON array of requests", "[" + request + "]"},
        {"braces around no JSON", "{GET / HTTP/1.1}" + request},
        {"an object cut short by a stray brace", R"({"commandValue":"exit"}})" + request},
        {"a form feed before the request", "\f" + request},
        {"a NUL byte before the request", QByteArray(1, '\0') + request},
        // JSON has no raw control characters inside a text.
        {"a NUL byte inside a text", R"({"commandValue":"pi)" + QByteArray(1, '\0') + R"(ng"})"},
        {"a tab inside a text", "{\"commandValue\":\"pi\tng\"}"},
        {"a line feed inside a text", "{\"commandValue\":\"ping\n\"}"},
        {"an escape sequence inside a text", "{\"setValue\":\"\x1b[2J\"}"},
        {"a unit separator after a backslash", "{\"setValue\":\"\\\x1f\"}"},
        {"a control character in a request not yet ended", "{\"setValue\":\"\x01"},
        // However it arrives, a request over the limit is none of the tool's.
        {"a whole request over the limit",
         R"({"commandValue":"ping","setValue":")" + QByteArray(70000, 'x') + R"("})"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        auto client = heldClient();
        client->write(c.bytes);
        EXPECT_TRUE(spinUntil([&client] { return client->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(client->readAll(), QByteArray());
        EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'|').toStdString();
        EXPECT_EQ(server->clientCount(), 0);
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(cases)));

    // Text after requests that ran ends the connection there: what follows
    // it in the same read is not run either.
    auto client = connectClient();
    recorder.messages.clear();
    client->write(R"({"commandValue":"ping"})");
    ASSERT_TRUE(spinUntil([this] { return recorder.messages.size() == 1; }));
    client->write("GET / HTTP/1.1\r\n\r\n" + request);
    EXPECT_TRUE(spinUntil([&client] { return client->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(recorder.messages, QStringList{R"({"commandValue":"ping"})"});

    // The server serves the next client.
    auto next = connectClient();
    next->write(request);
    EXPECT_TRUE(spinUntil([this] { return recorder.messages.size() == 2; }));
}

TEST_F(IPCServerTest, ClientWithNothingInProgressIsClosedAfterTheIdleTime)
{
    using std::chrono::milliseconds;
    constexpr int kIdle = IPCxTCPServer::kIdleCloseMs;
    const struct {
        const char* name;
        int actAtMs;      // when, after the connection, the client or server acts
        QByteArray sent;  // what the client sends then
        bool reply;       // whether the server sends a reply then
        int closedAtMs;   // when, after the connection, the client is closed
    } cases[] = {
        {"silent", 0, {}, false, kIdle},
        {"a fragment late in the idle time", kIdle - 100, R"({"commandValue":"pi)", false, kIdle},
        {"a whole request, then nothing", 3000, R"({"commandValue":"ping"})", false, 3000 + kIdle},
        {"a request and its reply, then nothing", 3000, R"({"commandValue":"ping"})", true, 3000 + kIdle},
        {"a reply of an update started elsewhere, then nothing", 3000, {}, true, 3000 + kIdle},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        auto client = heldClient();
        manual->advance(milliseconds(c.actAtMs));
        if (!c.sent.isEmpty()) {
            client->write(c.sent);
            client->flush();
        }
        if (c.sent.endsWith('}')) {
            EXPECT_TRUE(spinUntil([this] { return recorder.messages.size() == 1; }));
        }
        if (c.reply) {
            server->sendMessageWithMessage(QStringLiteral(R"({"MESSAGE":"JSON_KEY_PING_RESPONSE"})"));
            EXPECT_TRUE(spinUntil([&client] { return client->canReadLine(); }));
        }
        EXPECT_TRUE(spinUntil([&client] { return dmrtest::takenByPeer(*client); }));
        manual->advance(milliseconds(c.closedAtMs - c.actAtMs - 100));
        EXPECT_TRUE(runPostedCalls());
        EXPECT_TRUE(dmrtest::stillConnected(*client));
        manual->advance(milliseconds(100));
        EXPECT_TRUE(spinUntil([&client] { return client->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(server->clientCount(), 0);
        EXPECT_EQ(clientCountTracker(), 0);
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(cases)));

    // Work still to come keeps its client however long it waits between its
    // steps: a request in progress (held by its handler), or the progress of
    // a firmware update that no request of the client waits for. Its end
    // starts the idle time.
    bool updateRunning = false;
    server->setOutputToCome([&updateRunning] { return updateRunning; });
    const struct {
        const char* name;
        bool holdRequest;
    } work[] = {{"a request in progress", true}, {"a firmware update's progress to come", false}};
    int waited = 0;
    for (const auto& w : work) {
        SCOPED_TRACE(w.name);
        recorder.messages.clear();
        recorder.holdRequests = w.holdRequest;
        updateRunning = !w.holdRequest;
        auto client = heldClient();
        if (w.holdRequest) {
            client->write(R"({"commandValue":"fwupdate"})");
            EXPECT_TRUE(spinUntil([this] { return recorder.held != nullptr; }));
        }
        manual->advance(milliseconds(12 * kIdle));
        EXPECT_TRUE(runPostedCalls());
        EXPECT_TRUE(dmrtest::stillConnected(*client));
        recorder.held.reset();
        updateRunning = false;
        server->sendMessageWithMessage(QStringLiteral(R"({"JSON_KEY_FW_STATUS":"JSON_KEY_FW_STATUS_COMPLETED"})"));
        EXPECT_TRUE(spinUntil([&client] { return client->canReadLine(); }));
        EXPECT_TRUE(runPostedCalls());
        manual->advance(milliseconds(kIdle - 100));
        EXPECT_TRUE(runPostedCalls());
        EXPECT_TRUE(dmrtest::stillConnected(*client));
        manual->advance(milliseconds(100));
        EXPECT_TRUE(spinUntil([&client] { return client->state() == QAbstractSocket::UnconnectedState; }));
        ++waited;
    }
    EXPECT_EQ(waited, static_cast<int>(std::size(work)));

    // The place is free again.
    recorder.messages.clear();
    auto next = connectClient();
    next->write(R"({"commandValue":"ping"})");
    EXPECT_TRUE(spinUntil([this] { return recorder.messages.size() == 1; }));
}

TEST_F(IPCServerTest, RequestsOfOnePacketRunOneAtATimeAndNoneAfterTheClientHasGone)
{
    recorder.holdRequests = true;
    auto client = connectClient();
    client->write(R"({"commandValue":"fwversion"}{"commandValue":"ping"}{"commandValue":"list"})");
    ASSERT_TRUE(spinUntil([this] { return !recorder.messages.isEmpty(); }));
    EXPECT_TRUE(runPostedCalls());
    EXPECT_EQ(recorder.messages, QStringList{R"({"commandValue":"fwversion"})"});
    EXPECT_TRUE(server->stillHeld(recorder.held));

    recorder.held.reset();
    ASSERT_TRUE(spinUntil([this] { return recorder.messages.size() == 2; }));
    EXPECT_TRUE(runPostedCalls());
    EXPECT_EQ(recorder.messages.last(), QStringLiteral(R"({"commandValue":"ping"})"));

    client->disconnectFromHost();
    ASSERT_TRUE(spinUntil([this] { return !server->stillHeld(recorder.held); }));
    recorder.held.reset();
    EXPECT_TRUE(runPostedCalls());
    EXPECT_EQ(recorder.messages.size(), 2);
}

}  // namespace

// Bodies that announce or send more than the caller takes: refused from the
// announced length before any of the body is read, and cut as soon as an
// endless body passes the limit, with no more of it held than the read
// buffer while the transfer runs. An error answer ends the request before
// its body is read, and a server trickling a byte now and then cannot hold
// a package download past its whole time-out.
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_service/tests/ServiceFixture.h"

#include "util/Clock.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>

namespace fwtest {
namespace {

// An HTTP server that answers every request with one fixed hostile answer.
class HostileServer : public QTcpServer {
public:
    enum class Answer { AnnouncesTooMuch, Endless, EndlessError, Trickle };

    explicit HostileServer(Answer answer)
        : m_answer(answer)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(serverPort())); }
    // Body bytes handed to the socket so far.
    qint64 sent() const { return m_sent; }
    bool connected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    // The trickle's next byte.
    void trickle()
    {
        m_socket->write("x");
        ++m_sent;
    }

    static constexpr qint64 kAnnounced = qint64(600) << 20;

private:
    void serve(QTcpSocket* socket)
    {
        m_socket = socket;
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_answer == Answer::AnnouncesTooMuch) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kAnnounced) + "\r\n\r\n");
            socket->write(QByteArray(1024, 'x'));
            return;
        }
        if (m_answer == Answer::Trickle) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n");
            return;
        }
        socket->write(m_answer == Answer::EndlessError ? "HTTP/1.1 500 Internal Server Error\r\n"
                                                         "Transfer-Encoding: chunked\r\n\r\n"
                                                       : "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        static const QByteArray piece(64 * 1024, 'x');
        static const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        const auto more = [this, socket] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
                socket->write(chunk);
                m_sent += piece.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    Answer m_answer;
    qint64 m_sent = 0;
    QPointer<QTcpSocket> m_socket;
};

TEST(HttpLimits, TooMuchIsRefusedWithoutKeepingIt)
{
    ensureQtApp();
    struct Case {
        const char* what;
        HostileServer::Answer answer;
        qint64 limit;
        const char* error;
        qint64 mostSent;  // of the body, by the server
    };
    // The client stops reading when its small buffer is full: the server
    // gets rid of no more than the limit and the sockets' own buffers.
    const qint64 buffers = qint64(32) << 20;
    const Case cases[] = {
        {"announced past the limit", HostileServer::Answer::AnnouncesTooMuch, FirmwareHttp::kPackageLimit, "longer",
         FirmwareHttp::kPackageLimit + buffers},
        {"endless body", HostileServer::Answer::Endless, qint64(4) << 20, "longer", (qint64(4) << 20) + buffers},
        {"endless error body", HostileServer::Answer::EndlessError, qint64(4) << 20, "HTTP status 500", buffers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileServer server(c.answer);
        const bool listening = server.isListening();
        EXPECT_TRUE(listening);
        if (!listening)
            continue;
        qint64 kept = 0;
        const QUrl url = server.url();
        const FirmwareHttp::Result r = offMain<FirmwareHttp::Result>([&] {
            return FirmwareHttp::getTo(url, 60000, c.limit, [&kept](const char*, qint64 size) {
                kept += size;
                return true;
            });
        });
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << qPrintable(r.error);
        EXPECT_LE(kept, c.limit);
        if (c.answer != HostileServer::Answer::Endless) {
            EXPECT_EQ(kept, 0);
        }
        EXPECT_LT(server.sent(), c.mostSent);
    }

    // A small file's error answer ends as soon.
    HostileServer server(HostileServer::Answer::EndlessError);
    const QUrl url = server.url();
    const FirmwareHttp::Result r = offMain<FirmwareHttp::Result>(
        [&url] { return FirmwareHttp::get(url, FirmwareHttp::kSmallFileTimeoutMs, FirmwareHttp::kSmallFileLimit); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_LT(server.sent(), buffers);
}

TEST(HttpLimits, ATrickleCannotHoldADownloadPastItsWholeTimeout)
{
    ensureQtApp();
    HostileServer server(HostileServer::Answer::Trickle);
    ASSERT_TRUE(server.isListening());
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    const auto start = clock->now();
    const QUrl url = server.url();
    std::atomic<qint64> kept{0};
    // A byte every 30 s, each one sent only once the one before has arrived
    // and time has moved: the stall time-out alone would never end this.
    const FirmwareHttp::Result r = offMain<FirmwareHttp::Result>(
        [&] {
            return FirmwareHttp::getTo(url, FirmwareHttp::kPackageIdleTimeoutMs, FirmwareHttp::kPackageLimit,
                                       [&kept](const char*, qint64 size) {
                                           kept += size;
                                           return true;
                                       });
        },
        [&] {
            if (server.connected() && kept.load() == server.sent()) {
                clock->advance(std::chrono::seconds(30));
                server.trickle();
            }
        });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String("not done within"))) << qPrintable(r.error);
    const auto took = clock->now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(FirmwareHttp::kPackageTimeoutMs));
    EXPECT_LT(took, std::chrono::milliseconds(FirmwareHttp::kPackageTimeoutMs + FirmwareHttp::kPackageIdleTimeoutMs));
    // It was delivering all along.
    EXPECT_GE(kept.load(), FirmwareHttp::kPackageTimeoutMs / 30000 - 1);
}

}  // namespace
}  // namespace fwtest

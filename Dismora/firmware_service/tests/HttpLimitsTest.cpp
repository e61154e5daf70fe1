// Bodies that announce or send more than the caller takes: refused from the
// announced length before any of the body is read, and cut as soon as an
// endless body passes the limit, with no more of it held than the read
// buffer while the transfer runs.
#include "Dismora/firmware_service/FirmwareHttp.h"
#include "Dismora/firmware_service/tests/ServiceFixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace fwtest {
namespace {

// An HTTP server that answers every request with one fixed hostile answer.
class HostileServer : public QTcpServer {
public:
    enum class Answer { AnnouncesTooMuch, Endless };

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

    static constexpr qint64 kAnnounced = qint64(600) << 20;

private:
    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_answer == Answer::AnnouncesTooMuch) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kAnnounced) + "\r\n\r\n");
            socket->write(QByteArray(1024, 'x'));
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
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
};

TEST(HttpLimits, TooMuchIsRefusedWithoutKeepingIt)
{
    ensureQtApp();
    struct Case {
        const char* what;
        HostileServer::Answer answer;
        qint64 limit;
    };
    const Case cases[] = {
        {"announced past the limit", HostileServer::Answer::AnnouncesTooMuch, FirmwareHttp::kPackageLimit},
        {"endless body", HostileServer::Answer::Endless, qint64(4) << 20},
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
        EXPECT_TRUE(r.error.contains(QLatin1String("longer"))) << qPrintable(r.error);
        EXPECT_LE(kept, c.limit);
        if (c.answer == HostileServer::Answer::AnnouncesTooMuch) {
            EXPECT_EQ(kept, 0);
        }
        // The client stops reading when its small buffer is full: the server
        // gets rid of no more than the limit and the sockets' own buffers.
        EXPECT_LT(server.sent(), c.limit + (qint64(32) << 20));
    }
}

}  // namespace
}  // namespace fwtest

/*
 * Serves the files of one folder over HTTP on the loopback address, from a thread of its own, and
 * can delay, trickle, cut short or fail its replies on request. A connection's bytes are gathered
 * until the headers end, then the request line is logged, matched against the current settings and
 * answered, directly or through alarms on the suite's clock. The setters and the request log share
 * one mutex with the server thread, so they may be used while requests are served. The port and
 * base URL mean something only after start() has returned. The static readers at the end take a
 * server's settings or a package folder from a JSON world file.
 */
#include "sim/updateserver/UpdateServer.h"

#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QVector>

#include <chrono>
#include <csignal>
#include <functional>
#include <utility>

namespace dmrsim {
namespace {

// A slow line: the body in chunks of chunkBytes, pauseMs apart.
struct Trickle {
    // Zero or less means no trickle: the body goes out in one write.
    int chunkBytes = 0;
    int pauseMs = 0;
};

// Runs call from the socket's event loop once ms have passed on the suite's
// clock (so that tests move time instead of waiting out a slow line), and
// not at all once the socket is gone.
void later(int ms, const QPointer<QTcpSocket>& socket, std::function<void()> call)
{
    dmr::clock().setAlarmIn(std::chrono::milliseconds(ms), [socket, call = std::move(call)] {
        if (socket)
            QMetaObject::invokeMethod(
                socket,
                [socket, call] {
                    // Tested again because this part is queued and runs later than the alarm
                    // itself.
                    if (socket)
                        call();
                },
                Qt::QueuedConnection);
    });
}

}  // namespace

// A QObject so that it can be moved to the server thread and receive the calls queued there.
class UpdateServer::Impl : public QObject {
public:
    explicit Impl(const QString& folder)
        : m_folder(QDir(folder).absolutePath())
    {
    }

    void accept(QTcpServer* server)
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // drained.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The socket is also the context object, so this handler goes away with it and the raw
            // pointer never outlives it. The buffer is shared because a request may arrive over
            // several reads.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // Checked before looking for the end of the headers, so an oversized request is
                // dropped without a reply even if it is complete.
                if (buffer->size() > 16384) {
                    socket->abort();
                    return;
                }
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
                buffer->clear();
                handle(socket, requestLine);
            });
        }
    }

    void handle(QTcpSocket* socket, const QByteArray& requestLine)
    {
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || parts.at(0) != "GET") {
            answer(socket, 405, "Method Not Allowed", QByteArray(), Fault::None);
            return;
        }
        const QString path = QUrl::fromPercentEncoding(parts.at(1));
        Fault fault = Fault::None;
        int latency = 0;
        Trickle trickle;
        {
            // Settings are copied out under the lock and the reply is built without it. A later
            // setter call therefore does not alter a request already waiting out its latency.
            QMutexLocker lock(&mutex);
            requests.append(path);
            latency = latencyMs;
            if (path.endsWith(trickleSuffix))
                trickle = trickleSetting;
            // There is no break, so the last matching entry wins: after setting Error500 and then
            // None for the same suffix, the path is served normally.
            for (const auto& [suffix, f] : faults) {
                if (path.endsWith(suffix))
                    fault = f;
            }
        }
        // No reply and no close: the client is left waiting on an open connection. Hang and Stop
        // both take effect before any latency.
        if (fault == Fault::Hang)
            return;
        // SIGSTOP halts the whole process, not just this thread. Once something continues it, the
        // request is answered as if no fault were set.
        if (fault == Fault::Stop) {
            ::raise(SIGSTOP);
            fault = Fault::None;
        }
        QPointer<QTcpSocket> target(socket);
        // Captures by value because it may run long after handle() has returned. The file is
        // opened only here, so a delayed reply carries the contents as they are when the latency
        // ends.
        const auto respond = [this, target, path, fault, trickle] {
            if (!target)
                return;
            if (fault == Fault::Error500) {
                answer(target, 500, "Internal Server Error", QByteArray("server failure\n"), Fault::None);
                return;
            }
            const QString file = resolve(path);
            QFile f(file);
            if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
                answer(target, 404, "Not Found", QByteArray("not found\n"), Fault::None);
                return;
            }
            answer(target, 200, "OK", f.readAll(), fault, trickle);
        };
        if (latency > 0)
            later(latency, socket, respond);
        else
            respond();
    }

    // The file a request path names inside the folder, or "" when it leaves
    // the folder by ".." or through a link.
    QString resolve(const QString& path) const
    {
        // The path is already percent-decoded, so an encoded ".." is caught too. Only whole
        // segments count: "/a..b" passes, "/a/../b" does not.
        if (!path.startsWith(u'/') || path.split(u'/').contains(QStringLiteral("..")))
            return QString();
        const QFileInfo info(m_folder + path);
        if (!info.isFile())
            return QString();
        const QString real = info.canonicalFilePath();
        const QString root = QDir(m_folder).canonicalPath();
        // The added slash keeps a sibling from matching by prefix: with root "/srv/pkg", the file
        // "/srv/pkg-old/x" is refused.
        return real.startsWith(root + u'/') ? real : QString();
    }

    static void answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& body, Fault fault,
                       Trickle trickle = {})
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        // Always the full size, even for a truncated reply: a 101-byte body announces 101 and
        // sends 50, which lets the client notice the loss.
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        socket->write(head);
        const QByteArray sent = fault == Fault::Truncated ? body.left(body.size() / 2) : body;
        if (trickle.chunkBytes <= 0) {
            socket->write(sent);
            // Closes only after the pending bytes have been written, unlike abort().
            socket->disconnectFromHost();
            return;
        }
        sendChunk(QPointer<QTcpSocket>(socket), sent, 0, trickle);
    }

    // Sends one chunk per alarm and re-arms itself until the body is used up. The pause also comes
    // before the first chunk, after the headers. With 10 bytes and chunks of 4, the offsets are 0,
    // 4 and 8, the last write is 2 bytes, and 12 >= 10 then closes the connection.
    static void sendChunk(const QPointer<QTcpSocket>& socket, const QByteArray& body, qsizetype from, Trickle trickle)
    {
        later(trickle.pauseMs, socket, [socket, body, from, trickle] {
            if (!socket)
                return;
            socket->write(body.mid(from, trickle.chunkBytes));
            const qsizetype next = from + trickle.chunkBytes;
            if (next < body.size())
                sendChunk(socket, body, next, trickle);
            else
                socket->disconnectFromHost();
        });
    }

    const QString m_folder;
    // Guards the latency, trickle and fault settings and the request log.
    mutable QMutex mutex;
    int latencyMs = 0;
    QString trickleSuffix;
    Trickle trickleSetting;
    QVector<std::pair<QString, Fault>> faults;
    QStringList requests;
    quint16 port = 0;
    QThread thread;
    QTcpServer* server = nullptr;
};

UpdateServer::UpdateServer(const QString& folder)
    : d(std::make_unique<Impl>(folder))
{
}

UpdateServer::~UpdateServer()
{
    if (d->thread.isRunning()) {
        // The server and the sockets it owns must be deleted in the thread they live in. The call
        // blocks so that this is done before the event loop is told to quit, and so the destructor
        // must not run on the server thread.
        QMetaObject::invokeMethod(
            d.get(),
            [this] {
                delete d->server;
                d->server = nullptr;
            },
            Qt::BlockingQueuedConnection);
        d->thread.quit();
        d->thread.wait();
    }
}

// Must be called from the thread that constructed the object, since moveToThread() can only push
// an object away from its current thread. If listening fails it returns false and the thread keeps
// running until destruction.
bool UpdateServer::start(quint16 port)
{
    d->thread.setObjectName(QStringLiteral("update-server"));
    d->thread.start();
    d->moveToThread(&d->thread);
    bool listening = false;
    // Must follow the move: a blocking queued call to an object in the caller's own thread would
    // deadlock. Blocking also keeps the reference to listening valid and makes the port visible to
    // the caller.
    QMetaObject::invokeMethod(
        d.get(),
        [this, port, &listening] {
            d->server = new QTcpServer;
            QObject::connect(d->server, &QTcpServer::newConnection, d.get(), [this] { d->accept(d->server); });
            listening = d->server->listen(QHostAddress::LocalHost, port);
            // Asked back from the server because port 0 lets the system choose a free one.
            d->port = d->server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

quint16 UpdateServer::port() const
{
    return d->port;
}

QString UpdateServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

void UpdateServer::setLatencyMs(int ms)
{
    QMutexLocker lock(&d->mutex);
    d->latencyMs = ms;
}

// Holds a single suffix: a new call replaces the previous setting, whereas setFault() accumulates
// entries.
void UpdateServer::setTrickle(const QString& pathSuffix, int chunkBytes, int pauseMs)
{
    QMutexLocker lock(&d->mutex);
    d->trickleSuffix = pathSuffix;
    d->trickleSetting = {chunkBytes, pauseMs};
}

void UpdateServer::setFault(const QString& pathSuffix, Fault fault)
{
    QMutexLocker lock(&d->mutex);
    d->faults.append({pathSuffix, fault});
}

// Leaves latency, trickle and the request log as they are.
void UpdateServer::clearFaults()
{
    QMutexLocker lock(&d->mutex);
    d->faults.clear();
}

QStringList UpdateServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

namespace {

// A world file is a few kilobytes; a larger one is not read.
constexpr qint64 kMaxWorldFileBytes = 4 << 20;

// Text that is not a JSON object still succeeds with an empty object, so callers then report a
// missing section rather than a parse error.
bool readWorld(const QString& worldFile, QJsonObject* out, QString* error)
{
    QFile file(worldFile);
    if (!QFileInfo(worldFile).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + worldFile;
        return false;
    }
    // One byte more than the limit is requested, which tells a file of exactly 4194304 bytes from
    // a larger one without reading the rest.
    const QByteArray text = file.read(kMaxWorldFileBytes + 1);
    if (text.size() > kMaxWorldFileBytes) {
        *error = worldFile + QStringLiteral(" is larger than a world file");
        return false;
    }
    *out = QJsonDocument::fromJson(text).object();
    return true;
}

// The folder named by a section's "folder", relative to the world file's own folder.
QString folderOf(const QString& worldFile, const QJsonObject& section)
{
    const QString folder = section.value(QStringLiteral("folder")).toString();
    return folder.isEmpty() ? QString() : QFileInfo(worldFile).absoluteDir().absoluteFilePath(folder);
}

bool serverSettings(const QString& worldFile, const QJsonObject& world, UpdateServer::WorldSettings* out,
                    QString* error)
{
    const QJsonValue section = world.value(QStringLiteral("updateServer"));
    if (!section.isObject()) {
        *error = QStringLiteral("the world has no \"updateServer\" section");
        return false;
    }
    const QJsonObject o = section.toObject();
    const QString folder = folderOf(worldFile, o);
    // A missing, non-numeric or fractional port becomes -1 and fails the range check below.
    const int port = o.value(QStringLiteral("port")).toInt(-1);
    if (folder.isEmpty() || port < 0 || port > 65535) {
        *error = QStringLiteral("\"updateServer\" needs a \"folder\" and a \"port\" from 0 to 65535");
        return false;
    }
    // The output is written only once everything has been validated. A negative latency is raised
    // to 0 rather than rejected.
    out->folder = folder;
    out->port = static_cast<quint16>(port);
    out->latencyMs = std::max(0, o.value(QStringLiteral("latencyMs")).toInt(0));
    return true;
}

}  // namespace

bool UpdateServer::readWorldSettings(const QString& worldFile, WorldSettings* out, QString* error)
{
    QJsonObject world;
    return readWorld(worldFile, &world, error) && serverSettings(worldFile, world, out, error);
}

bool UpdateServer::readPackageFolder(const QString& worldFile, QString* folder, QString* error)
{
    QJsonObject world;
    if (!readWorld(worldFile, &world, error))
        return false;
    const QJsonValue packages = world.value(QStringLiteral("firmwarePackages"));
    // The server's folder is a fallback only when the key is absent. A "firmwarePackages" that is
    // present but not an object ends in the error below.
    if (packages.isUndefined()) {
        if (!world.contains(QStringLiteral("updateServer"))) {
            *error = QStringLiteral("the world has neither a \"firmwarePackages\" nor an \"updateServer\" section");
            return false;
        }
        WorldSettings server;
        // The fallback validates the whole section, so a bad port fails here although only the
        // folder is wanted.
        if (!serverSettings(worldFile, world, &server, error))
            return false;
        *folder = server.folder;
        return true;
    }
    *folder = folderOf(worldFile, packages.toObject());
    // On this failure the caller's folder has already been overwritten with an empty string.
    if (folder->isEmpty()) {
        *error = QStringLiteral("\"firmwarePackages\" needs a \"folder\"");
        return false;
    }
    return true;
}

}  // namespace dmrsim

/*
 * Performs blocking GET requests: get() collects a small body in memory, getTo() streams a large
 * one into the caller's sink, and both go through fetch(). That function runs a local event loop
 * on the calling thread until the reply finishes. A handler that gives up sets a flag naming the
 * reason and aborts the reply, and the flags become the result's error after the loop.
 */
#include "Dismora/firmware_service/FirmwareHttp.h"

#include "platform/notify/ClockTimer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace FirmwareHttp {

bool isAllowedUrl(const QUrl& url)
{
    // URLs carrying a user name or password are refused whatever their scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    // A host name that is no numeric address parses to a null QHostAddress, which is not loopback,
    // so it is refused.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

namespace {

// The request fails when it has not ended within wholeMs, or, with idleMs
// above 0, when no data has arrived for idleMs.
Result fetch(const QUrl& url, int idleMs, int wholeMs, qint64 limit, const Sink& sink, const Progress& progress)
{
    Result result;
    if (!isAllowedUrl(url)) {
        result.error = QStringLiteral("refused URL (https only; http only on loopback): ") + url.toDisplayString();
        return result;
    }
    // The local event loop would otherwise handle interface events in the middle of the caller's
    // work.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        result.error = QStringLiteral("request made on the interface thread");
        return result;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Redirects are not followed, since their target would not have passed isAllowedUrl(); a 3xx
    // answer ends as a failed status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Zero turns off Qt's own transfer timeout, leaving the two timers below in charge.
    request.setTransferTimeout(0);
    QEventLoop loop;
    dmr::ClockTimer whole;
    dmr::ClockTimer idle;
    whole.setSingleShot(true);
    idle.setSingleShot(true);
    bool timedOut = false;
    bool stalled = false;
    bool failedStatus = false;
    bool tooLong = false;
    bool sinkFailed = false;
    qint64 received = 0;
    // -1 means that no length was announced; 0 is a real length.
    qint64 announced = -1;
    QNetworkReply* reply = manager.get(request);
    // Qt reads no further from the server while this much waits unread.
    reply->setReadBufferSize(kReadBufferBytes);
    // The flag is set before abort(), which emits finished() at once, so whatever runs from there
    // already sees the reason.
    const auto stop = [&](bool& why) {
        why = true;
        reply->abort();
    };
    const auto successful = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    QObject::connect(&whole, &dmr::ClockTimer::timeout, &loop, [&] { stop(timedOut); });
    QObject::connect(&idle, &dmr::ClockTimer::timeout, &loop, [&] { stop(stalled); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        // Nothing of a failure's body is wanted: an error page may be endless.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !successful()) {
            if (!failedStatus)
                stop(failedStatus);
            return;
        }
        // An announced length over the limit fails before the body is read: with a limit of 1000,
        // 1001 is refused and 1000 passes.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            announced = length.toLongLong();
        if (announced > limit && !tooLong)
            stop(tooLong);
    });
    // Passes on what is buffered, on each readyRead and once more after the loop. The flags in the
    // condition keep data from reaching the sink once the request has been given up.
    const auto drain = [&] {
        char piece[16 * 1024];
        while (!tooLong && !sinkFailed && !timedOut && !stalled && !failedStatus && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(piece, sizeof piece);
            if (n <= 0)
                break;
            received += n;
            if (!successful()) {
                stop(failedStatus);
                break;
            }
            // Needed even with the check of the announced length, as a server may announce none.
            // It comes before the sink call, so the sink gets no more than limit bytes.
            if (received > limit) {
                stop(tooLong);
                break;
            }
            if (!sink(piece, n)) {
                stop(sinkFailed);
                break;
            }
            // Reported only for data the sink accepted; announced may still be -1 here.
            if (progress)
                progress(received, announced);
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, &loop, drain);
    // The idle timer starts before any data has come, so a server that never answers counts as
    // stalled too; each arrival restarts it. get() passes 0 and has only the whole limit.
    if (idleMs > 0) {
        QObject::connect(reply, &QIODevice::readyRead, &idle, [&] { idle.start(idleMs); });
        idle.start(idleMs);
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    whole.start(wholeMs);
    // A reply that has already finished will not emit finished() again, so the loop would have
    // nothing to end it in time.
    if (!reply->isFinished())
        loop.exec();
    whole.stop();
    idle.stop();
    // Data that arrived just before the end may still be buffered, and it has to be counted before
    // the lengths are compared below.
    drain();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The flags are tested before reply->error(), because abort() leaves only a general "canceled"
    // error there.
    if (timedOut) {
        result.error = QStringLiteral("not done within %1 ms").arg(wholeMs);
    } else if (stalled) {
        result.error = QStringLiteral("nothing received for %1 ms").arg(idleMs);
    } else if (failedStatus) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    } else if (tooLong) {
        result.error = QStringLiteral("body longer than %1 bytes").arg(limit);
    } else if (sinkFailed) {
        result.error = QStringLiteral("the body could not be kept");
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (result.status < 200 || result.status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    } else if (announced >= 0 && announced != received) {
        result.error = QStringLiteral("body of %1 bytes where %2 were announced").arg(received).arg(announced);
    } else {
        result.ok = true;
    }
    delete reply;
    return result;
}

}  // namespace

Result get(const QUrl& url, int timeoutMs, qint64 limit)
{
    QByteArray body;
    Result result = fetch(url, 0, timeoutMs, limit,
                          [&body](const char* data, qint64 size) {
                              body.append(data, size);
                              return true;
                          },
                          {});
    // A partial body is not handed over; on failure the caller gets only the status and error.
    if (result.ok)
        result.body = std::move(body);
    return result;
}

// The sink has received pieces before the outcome is known, so the caller must discard them unless
// the result is ok. The idle timeout ends a stalled download, while kPackageTimeoutMs bounds one
// that keeps trickling.
Result getTo(const QUrl& url, int idleTimeoutMs, qint64 limit, const Sink& sink, const Progress& progress)
{
    return fetch(url, idleTimeoutMs, kPackageTimeoutMs, limit, sink, progress);
}

}  // namespace FirmwareHttp

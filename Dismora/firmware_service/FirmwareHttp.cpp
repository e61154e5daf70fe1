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
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

Result get(const QUrl& url, int timeoutMs, qint64 limit, const Progress& progress, Timeout timeout)
{
    Result result;
    if (!isAllowedUrl(url)) {
        result.error = QStringLiteral("refused URL (https only; http only on loopback): ") + url.toDisplayString();
        return result;
    }
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        result.error = QStringLiteral("request made on the interface thread");
        return result;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0);
    QEventLoop loop;
    dmr::ClockTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool tooLong = false;
    QNetworkReply* reply = manager.get(request);
    QObject::connect(&timer, &dmr::ClockTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (received > limit && !tooLong) {
            tooLong = true;
            reply->abort();
            return;
        }
        if (progress)
            progress(received, total);
    });
    if (timeout == Timeout::Idle)
        QObject::connect(reply, &QNetworkReply::readyRead, &timer, [&] { timer.start(timeoutMs); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (timedOut) {
        result.error = timeout == Timeout::Idle ? QStringLiteral("nothing received for %1 ms").arg(timeoutMs)
                                                : QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    } else if (tooLong) {
        result.error = QStringLiteral("body longer than %1 bytes").arg(limit);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (result.status < 200 || result.status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    } else {
        result.body = reply->readAll();
        if (result.body.size() > limit) {
            result.error = QStringLiteral("body longer than %1 bytes").arg(limit);
            result.body.clear();
        } else if (announced.isValid() && announced.toLongLong() != result.body.size()) {
            result.error = QStringLiteral("body of %1 bytes where %2 were announced")
                               .arg(result.body.size())
                               .arg(announced.toLongLong());
            result.body.clear();
        } else {
            result.ok = true;
        }
    }
    delete reply;
    return result;
}

}  // namespace FirmwareHttp

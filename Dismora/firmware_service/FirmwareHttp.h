// GET requests of the firmware service. Each call blocks its thread (never
// the interface thread) on a private event loop until the whole body has
// arrived, the request failed, or its time-out on the suite's clock ran
// out: for a small file the time the whole request may take; for a package
// the time the transfer may stall, restarted by every piece received, so
// that a slow line that keeps delivering finishes, and besides an hour for
// the whole transfer, so that a server trickling a byte now and then
// cannot hold it forever. Only https reaches the update server; plain http
// is taken for a loopback host alone (the local update server of tests and
// the virtual world). Redirects are not followed; a status other than 2xx
// ends the request as soon as it arrives, none of its body read. A body
// shorter than its announced length or longer than the caller's limit is a
// failure: an announced length past the limit is refused before any of the
// body is read, and a body without one is cut as soon as it passes the
// limit. The body is read in small pieces as it arrives, so a request
// holds at most kReadBufferBytes of it in memory besides what the caller
// keeps: get() keeps the body (small files), getTo() hands each piece to a
// sink (a file on disk for packages).
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace FirmwareHttp {

constexpr int kSmallFileTimeoutMs = 30000;
constexpr int kPackageIdleTimeoutMs = 60000;
constexpr int kPackageTimeoutMs = 60 * 60 * 1000;
constexpr qint64 kSmallFileLimit = 1 << 20;
constexpr qint64 kPackageLimit = qint64(512) << 20;
constexpr qint64 kReadBufferBytes = 64 * 1024;

struct Result {
    bool ok = false;
    int status = 0;
    QByteArray body;
    QString error;  // why it failed, for the log
};

// Received bytes and the announced length (-1 when the server gave none).
using Progress = std::function<void(qint64 received, qint64 total)>;
// Takes the next piece of a 2xx body; false stops the transfer (the sink
// could not keep it).
using Sink = std::function<bool(const char* data, qint64 size)>;

bool isAllowedUrl(const QUrl& url);
// Fails when the request has not ended within timeoutMs.
Result get(const QUrl& url, int timeoutMs, qint64 limit);
// The body handed to sink piece by piece (Result::body stays empty); fails
// when no data has arrived for idleTimeoutMs or the whole transfer has not
// ended within kPackageTimeoutMs. A failure may come after some pieces were
// handed over.
Result getTo(const QUrl& url, int idleTimeoutMs, qint64 limit, const Sink& sink, const Progress& progress = {});

}  // namespace FirmwareHttp

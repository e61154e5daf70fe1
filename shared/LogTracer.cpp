/*
 * Turns one trace call into a single line of JSON text and posts it through the default
 * distributed notification center. The caller's texts are quoted and escaped by jsonString(),
 * numbers go in bare, and member() pairs each result with its key before all are joined in a fixed
 * order. One process-wide mutex is held from reading the clock to the post, so records leave in
 * the order in which they were stamped.
 */
#include "shared/LogTracer.h"

#include "platform/notify/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <mutex>

const char* const LogTracer::kNotificationName = "QVTR.Loomwatch.Notification";

namespace {

std::mutex g_classLock;

// A JSON string literal (RFC 8259): quotation mark, reverse solidus and the
// control characters are escaped; everything else stays as it is.
QString jsonString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Without an application object Qt cannot give the path, so the link to the running executable
    // is resolved instead. This keeps tracing usable before the application object is built.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Neither argument is escaped here: key must be plain text and jsonValue must already be valid
// JSON. Key priority with value 3 gives "priority": 3.
QString member(const char* key, const QString& jsonValue)
{
    return QLatin1Char('"') + QLatin1String(key) + QLatin1String("\": ") + jsonValue;
}

}  // namespace

void LogTracer::tracerNotificationWithPriority(int priority, const QString& module, const QString& message,
                                               int errorCode, int lineNumber, const char* functionName,
                                               const char* fileName)
{
    // The mutex is not recursive, so nothing called while it is held may trace again on the same
    // thread.
    std::lock_guard<std::mutex> lock(g_classLock);
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QStringList members{
        member("time", jsonString(time)),
        member("priority", QString::number(priority)),
        member("module", jsonString(module)),
        member("errorCode", QString::number(errorCode)),
        member("message", jsonString(message)),
        member("fileName", jsonString(QString::fromUtf8(fileName ? fileName : ""))),
        member("lineNumber", QString::number(lineNumber)),
        member("filePath", jsonString(executablePath())),
        member("functionName", jsonString(QString::fromUtf8(functionName ? functionName : ""))),
    };
    const QString record = QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    dmr::DistributedNotificationCenter::defaultCenter()->post(QLatin1String(kNotificationName), record);
}

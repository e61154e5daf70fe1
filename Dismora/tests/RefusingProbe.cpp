// An agent whose accessibility probe answers "not trusted", for the test that
// the application ends on that answer. A start for a monitor is logged to
// $DMR_PROBE_LOG, so that the test sees that none came.
#include "platform/notify/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4)
        return 2;
    if (args.last() != QLatin1String("12345")) {
        QFile log(qEnvironmentVariable("DMR_PROBE_LOG"));
        if (log.open(QIODevice::Append | QIODevice::Text))
            log.write(args.join(QLatin1Char(' ')).toUtf8() + '\n');
        return 0;
    }
    return dmr::DistributedNotificationCenter::defaultCenter()->post(
               QStringLiteral("DMRAccessibilityPermissionStatus"), QString(),
               {{QStringLiteral("MonitorID"), 12345}, {QStringLiteral("Value"), QStringLiteral("0")}})
        ? 0
        : 1;
}

// The other process of the session-bus exchange tests.
//   dmr_notify_peer post NAME      posts NAME with object "from-peer" and the sample userInfo
//   dmr_notify_peer observe NAME   prints "ready", then the object and typed userInfo of
//                                  the first NAME it hears; exit 3 when none comes in 20 s
#include "platform/notify/DBusNotificationCenter.h"
#include "platform/notify/tests/TypedDump.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: dmr_notify_peer post|observe NAME\n");
        return 2;
    }
    const QString name = args[2];
    dmr::DBusNotificationCenter center;
    if (args[1] == QLatin1String("post"))
        return center.post(name, QStringLiteral("from-peer"), sampleUserInfo()) ? 0 : 1;
    if (args[1] != QLatin1String("observe"))
        return 2;

    const auto id = center.observe(name, &app, [](const QString&, const QString& object, const QVariantMap& info) {
        std::printf("%s\n%s\n", qPrintable(object), qPrintable(typedDump(info)));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    if (id == 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

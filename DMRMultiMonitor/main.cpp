// DMRMultiMonitor: the agent of one display. Started by the main application
// with "<G-SYNC class> <first initialisation> <application-position display>
// <display>"; "12345" as the display makes it the accessibility probe.
#include "DMRMultiMonitor/agent/AppDelegate.h"
#include "DMRMultiMonitor/agent/OwnerWatch.h"

#include <QApplication>
#include <QMetaObject>

#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    int status = 0;
    {
        AppDelegate delegate(QCoreApplication::arguments());
        // Quitting may be asked before the event loop runs (the probe, a
        // refused gate): queue it so that the loop sees it.
        delegate.setTerminator([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
        QMetaObject::invokeMethod(&delegate, [&delegate] { delegate.applicationDidFinishLaunching(); },
                                  Qt::QueuedConnection);
        // The agent ends with the application that started it, however that
        // ends, its stores written as on the quit notice.
        OwnerWatch owner;
        QObject::connect(&owner, &OwnerWatch::ownerGone, &delegate,
                         [&delegate](const char* how) { delegate.ownerGone(how); });
        owner.watchInput(STDIN_FILENO);
        owner.watchTermination();
        status = app.exec();
        delegate.applicationWillTerminate();
    }
    // The bus sends from a thread of its own: dropping the centre while the
    // application still exists delivers the last replies before the exit.
    dmr::DistributedNotificationCenter::setDefaultCenter(nullptr);
    return status;
}

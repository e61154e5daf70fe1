#include "Dismora/core/tests/QtTestApp.h"

#include <QApplication>
#include <QDeadlineTimer>

void ensureQtApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "dmr_dismora_core_tests";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: the main window lives as long, and
    // destroying the application among the exit handlers would tear down
    // Qt's own statics under it.
    new QApplication(argc, argv);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

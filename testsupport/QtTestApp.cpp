#include "testsupport/QtTestApp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

void ensureQtApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "dmr_tests";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: the main window lives as long, and
    // destroying the application among the exit handlers would tear down
    // Qt's own statics under it.
    new QApplication(argc, argv);
}

bool runPostedCalls(int timeoutMs)
{
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    return spinUntil([&ran] { return ran; }, timeoutMs);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is asked once a round: a state that held once counts,
    // even if another process moves it on before a second look.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Answers from other processes arrive on the bus; give them the CPU
        // instead of spinning.
        QThread::msleep(1);
    }
    return true;
}
